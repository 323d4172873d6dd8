// The command line: the option table with its substring rules, and the help screen.
#include <gtest/gtest.h>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "player/control.hpp"
#include "soundcard/card_setup.hpp"
#include "startup/command_line.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using testing_pc::FreshMachine;

// Starts machines with given DOS arguments, runs ParseCommandLine and checks what it leaves
// behind. For sound options that is the driver's settings, which Parsed copies into a Settings
// value to be compared field by field. For help options it is the exit code, the console text, the
// screen and the cursor, since parsing then ends the program instead of returning. No machine here
// has a built-in card.
pc::MachineConfig WithArguments(std::vector<std::string> arguments) {
  return testing_pc::Configured([&](auto& c) {
    c.arguments = arguments;
    c.card.model = pc::CardModel::none;
  });
}

const std::vector<std::string> HelpScreen = {
    " *V*E*L*M*O*R* PLAYER",  // screen lines lose their trailing blanks
    "-=-=-=-=-=-=-=-=-=-=-=-",
    "   por Orvex / KST",
    "",
    " Opciones de sonido:",
    " -Ix       : Utilizar Interrupt x",
    " -Dx       : Utilizar DMA x",
    " -Axxx     : Utilizar Address $xxx",
    " -NOSOUND  : Sin sonido",
};

// The raw console output: it keeps the blank after PLAYER and all three closing line ends.
const char* const HelpText =
    " *V*E*L*M*O*R* PLAYER \n-=-=-=-=-=-=-=-=-=-=-=-\n   por Orvex / KST\n\n Opciones de sonido:\n"
    " -Ix       : Utilizar Interrupt x\n -Dx       : Utilizar DMA x\n -Axxx     : Utilizar Address $xxx\n"
    " -NOSOUND  : Sin sonido\n\n\n";

// The defaults are the load-time values, so a case names only what its arguments change, and an
// empty one expects no change.
struct Settings {
  std::uint8_t irq = 5;
  bool irqGiven = false;
  std::uint8_t dma = 1;
  std::uint16_t port = 0x220, scanFirst = 0x200, scanLast = 0x280;
  bool noSound = false;
};

Settings Parsed(const std::vector<std::string>& arguments) {
  FreshMachine m(WithArguments(arguments));
  NoSoundRequest = true;  // cleared first
  ParseCommandLine();
  // The result is built before m is destroyed, so it holds this machine's settings.
  return {SoundCard.irq,       SoundCard.irqGiven, SoundCard.dmaChannel, SoundCard.basePort,
          SoundCard.scanFirst, SoundCard.scanLast, NoSoundRequest};
}

// Options are found anywhere in an argument, in either case, while the value is read from the
// third character on. Text that is no number gives 0, and numbers keep their low 8 bits, so -1
// becomes 255.
TEST(CommandLine, OptionTable) {
  struct Case {
    std::vector<std::string> arguments;
    Settings expected;
  };
  // An address that is not accepted keeps the current base port but still narrows the scan to it:
  // -A300 alone scans only 0x220, and after -a240 only 0x240. A blank before the value is
  // tolerated for -D but not for -A.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"-I7"}, {.irq = 7, .irqGiven = true}},
      {{"/i3"}, {.irq = 3, .irqGiven = true}},
      {{"-I"}, {.irq = 0, .irqGiven = true}},
      {{"-i$A"}, {.irq = 10, .irqGiven = true}},
      {{"-I263"}, {.irq = 7, .irqGiven = true}},  // low 8 bits of 263
      {{"-I-1"}, {.irq = 255, .irqGiven = true}},
      {{"x-i5"}, {.irq = 0, .irqGiven = true}},  // the value text is "i5"
      {{"-Ix"}, {.irq = 0, .irqGiven = true}},
      {{"/d3"}, {.dma = 3}},
      {{"-D0"}, {.dma = 0}},
      {{"/D 2"}, {.dma = 2}},
      {{"-a240"}, {.port = 0x240, .scanFirst = 0x240, .scanLast = 0x240}},
      {{"/A280"}, {.port = 0x280, .scanFirst = 0x280, .scanLast = 0x280}},
      {{"-A300"}, {.port = 0x220, .scanFirst = 0x220, .scanLast = 0x220}},
      {{"-a"}, {.port = 0x220, .scanFirst = 0x220, .scanLast = 0x220}},
      {{"-a240", "-A300"}, {.port = 0x240, .scanFirst = 0x240, .scanLast = 0x240}},
      {{"-a 240"}, {.port = 0x220, .scanFirst = 0x220, .scanLast = 0x220}},  // compared whole
      {{"-nosound"}, {.noSound = true}},
      {{"-NoSound"}, {.noSound = true}},
      {{"nosound"}, {.noSound = true}},
      {{"/NOSOUND"}, {.noSound = true}},
      {{"no-sound"}, {}},
      {{"-I7", "/d3", "-a240", "-nosound"},
       {.irq = 7, .irqGiven = true, .dma = 3, .port = 0x240, .scanFirst = 0x240, .scanLast = 0x240, .noSound = true}},
      // One argument can satisfy several tests; each reads the whole text from the third
      // character, which is then no number.
      {{"-i5/d"}, {.irq = 0, .irqGiven = true, .dma = 0}},
      {{"-d1-a"}, {.dma = 0, .port = 0x220, .scanFirst = 0x220, .scanLast = 0x220}},
      {{"-i$10-d"}, {.irq = 0, .irqGiven = true, .dma = 0}},
      {{"-I5-NOSOUND"}, {.irq = 0, .irqGiven = true, .noSound = true}},
      // Arguments after the tenth are not read.
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "-I7"}, {}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "-I7"}, {.irq = 7, .irqGiven = true}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "-h"}, {}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.arguments) name += a + " ";
    SCOPED_TRACE(name);
    const Settings s = Parsed(c.arguments);
    EXPECT_EQ(s.irq, c.expected.irq);
    EXPECT_EQ(s.irqGiven, c.expected.irqGiven);
    EXPECT_EQ(s.dma, c.expected.dma);
    EXPECT_EQ(s.port, c.expected.port);
    EXPECT_EQ(s.scanFirst, c.expected.scanFirst);
    EXPECT_EQ(s.scanLast, c.expected.scanLast);
    EXPECT_EQ(s.noSound, c.expected.noSound);
  }
}

// The last two arguments show that a help option also counts in the middle of a word.
TEST(CommandLine, HelpOptionsShowTheHelpScreenAndEndWithCodeZero) {
  const std::vector<std::string> arguments = {"-h", "/h", "-H", "/H", "-?", "/?", "setup-h.mod", "x/?y"};
  for (const std::string& argument : arguments) {
    SCOPED_TRACE(argument);
    // One setting stands before the help argument and one after it, to show where parsing stops.
    FreshMachine m(WithArguments({"-I7", argument, "-D3"}));
    // Must be gone from the screen afterwards, so the help has to clear it first.
    pc::WriteLn("earlier text");
    m.console.clear();
    bool chainRan = false;
    // The exit procedure is a lambda without captures and cannot reach chainRan itself. A static
    // needs no capture, but its initializer runs only once, so the pointer is set again on each
    // pass.
    static bool* ran = nullptr;
    ran = &chainRan;
    const int code = m.run([] {
      // Installed before PlayerInit, whose own hook then runs first and has to call this one.
      pc::SetExitProc([] { *ran = true; });
      PlayerInit();  // its exit hook runs at the help screen's end and passes the chain on
      ParseCommandLine();
      ADD_FAILURE() << "ParseCommandLine returned";
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(chainRan);
    EXPECT_EQ(m.console, HelpText);
    auto screen = testing_pc::ScreenLines(*m);
    // Nine lines of help plus the three rows below them, which must be blank.
    screen.resize(HelpScreen.size() + 3);
    std::vector<std::string> expected = HelpScreen;
    expected.insert(expected.end(), {"", "", ""});
    EXPECT_EQ(screen, expected);
    // The ninth line and its three line ends leave the cursor on row 12.
    EXPECT_EQ(pc::WhereY(), 12);
    // Settings from before the help argument were made, those after it never were.
    EXPECT_EQ(SoundCard.irq, 7);
    // Still the load-time channel, as -D3 was not reached.
    EXPECT_EQ(SoundCard.dmaChannel, 1);
  }
}

TEST(CommandLine, UpperCaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("nosound"), "NOSOUND");
  EXPECT_EQ(UpperCase("-NoSound.Mod 1/z"), "-NOSOUND.MOD 1/Z");
  // The characters { ` @ [ are the direct neighbours of the two letter ranges and catch a bound
  // that is off by one.
  EXPECT_EQ(UpperCase("\x87\x81\xA4\xE1 az{`@[AZ"), "\x87\x81\xA4\xE1 AZ{`@[AZ");  // cp437 letters stay
  EXPECT_EQ(UpperCase(""), "");
  // The explicit length keeps the zero byte and what follows it in the string.
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

}  // namespace
