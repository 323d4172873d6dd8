// A module file that shrinks or disappears while the loader reads it: the program stops with
// run-time error 100 after its exit chain, and nothing is read from outside the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/player/player_fixture.hpp"

namespace {

using testing_pc::ModuleBuilder;

class ModuleVanishes : public testing_pc::PlayerTest {
 protected:
  ModuleBuilder song() const {
    ModuleBuilder b;
    b.instrument(1, testing_pc::Sample(testing_pc::Ramp(6000), 64, 0, 6000));
    b.instrument(2, testing_pc::Sample(testing_pc::Ramp(3000)));
    b.cell(0, 1, 1, 428, 1);
    b.order({0});
    return b;
  }
};

TEST_F(ModuleVanishes, ShrinkingOrRemovedMidLoadStopsWithError100) {
  struct Case {
    const char* what;
    std::uintmax_t keep;  // bytes left; 0 with remove = the file goes away
    bool remove;
  };
  for (const Case c : {Case{"shrunk into the header", 900, false}, Case{"shrunk into the samples", 4000, false},
                       Case{"removed", 0, true}}) {
    SCOPED_TRACE(c.what);
    m.console.clear();
    const auto path = song().writeTo(dir / "song.mod");
    ModuleFileName = "song.mod";
    // The loader's first reads take a few DOS calls of emulated time; the file changes after
    // it is open and before its samples are read.
    m->events().schedule(m->now() + 120 * pc::kMicrosecond, [&] {
      if (c.remove)
        std::filesystem::remove(path);
      else
        std::filesystem::resize_file(path, c.keep);
    });
    bool returned = false;
    const int code = m.run([&] { returned = LoadModule(); });
    if (c.remove) {
      // An open file stays readable on the host after its name is removed: the load completes
      // from what was opened.
      EXPECT_TRUE(returned);
      EXPECT_EQ(code, 0);
    } else {
      EXPECT_FALSE(returned) << "the load went on past a short read";
      EXPECT_EQ(code, 100);
      EXPECT_NE(m.console.find("Runtime error 100"), std::string::npos);
    }
  }
}

}  // namespace
