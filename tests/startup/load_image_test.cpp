// The program image at power-on: a whole run of the intro changes the globals of every subsystem,
// and the next machine starts with each of them as the image has it.
#include <gtest/gtest.h>

#include <functional>

#include "effects/effects_state.hpp"
#include "platform/machine.hpp"
#include "player/player_state.hpp"
#include "soundcard/card_state.hpp"
#include "startup/main_block.hpp"
#include "startup/startup_state.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/module_builder.hpp"
#include "video/video_state.hpp"

namespace {

using testing_pc::FreshMachine;
using testing_pc::ModuleBuilder;

struct Subsystem {
  const char* folder;
  std::function<bool()> asLoaded;  // every global has its load-time value
};

template <class State>
Subsystem Part(const char* folder, const State& image) {
  return {folder, [&image] { return image == State{}; }};
}

const Subsystem Subsystems[] = {
    Part("player", PlayerImage), Part("soundcard", CardImage),  Part("effects", EffectsImage),
    Part("video", VideoImage),   Part("startup", StartupImage),
};

// A song whose first pattern has all 64 rows, so the title gives way to the scene.
void WriteSong(const testing_pc::ScratchDirectory& dir) {
  ModuleBuilder song;
  song.instrument(1, testing_pc::Sample(testing_pc::Ramp(4000), 64, 0, 4000));
  for (int row = 1; row <= 64; row += 4) song.cell(0, row, 1, 428, 1);
  song.writeTo(dir / "mirkalon.dat");
}

TEST(LoadImage, EveryPowerOnStartsFromTheImageWhateverRanBefore) {
  testing_pc::ScratchDirectory dir;
  WriteSong(dir);
  {
    FreshMachine m(testing_pc::Configured([&](auto& c) { c.dosDirectory = dir.path(); }));
    for (const Subsystem& s : Subsystems) EXPECT_TRUE(s.asLoaded()) << s.folder << " before the run";
    // The title holds for 49 rows (about 6 s); the key ends the scene after it.
    m->events().schedule(10 * pc::kSecond, [&] { m->keyboard().press({0x39, ' '}); });
    ASSERT_EQ(m.run(MirkalonMain), 0);
    ASSERT_NE(m.console.find("Hasta la pr"), std::string::npos) << "the intro did not reach its credits";
    for (const Subsystem& s : Subsystems) EXPECT_FALSE(s.asLoaded()) << s.folder << " was left as loaded by the run";
  }
  const FreshMachine next;
  for (const Subsystem& s : Subsystems) EXPECT_TRUE(s.asLoaded()) << s.folder << " after the next power-on";
}

}  // namespace
