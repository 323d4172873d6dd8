// Card settings from the command line that no card or controller can use: the start-up treats
// the card as absent and carries on, and nothing indexes past a table.
#include <gtest/gtest.h>

#include "player/control.hpp"
#include "soundcard/dsp.hpp"
#include "startup/main_block.hpp"
#include "startup/text_startup.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

TEST(BadCardValues, RefusedAndTheStartUpGoesOn) {
  struct Case {
    std::vector<std::string> arguments;
    const char* status;
  };
  const std::vector<Case> cases = {
      {{"-I200"}, "Soundblaster no detectada."},
      {{"-D9"}, "Soundblaster no detectada."},
      {{"-I16", "-D255"}, "Soundblaster no detectada."},
      {{"-Agarbage"}, "Soundblaster 16 ASP o compatible detectada en 220h, IRQ 5."},  // names no port: 220h alone
      {{"-A$FFFF"}, "Soundblaster 16 ASP o compatible detectada en 220h, IRQ 5."},
      {{"-I-3", "-D-1"}, "Soundblaster no detectada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    testing_pc::FreshMachine m(testing_pc::Configured([&](auto& config) { config.arguments = c.arguments; }));
    const int code = m.run([] {
      PlayerInit();
      DataFileName = "mirkalon.dat";
      TextModeStartup();
      PlayerShutdown();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testing_pc::ScreenLines(*m)[0], c.status);
  }
}

}  // namespace
