// The detection result line and its port and interrupt texts.
#include <gtest/gtest.h>

#include "platform/console.hpp"
#include "soundcard/card_status.hpp"
#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

using StatusTest = CardTest;

// The name needs both the mixer and the version: with a mixer, version 3 is a Pro and version 4 a
// 16, and without one the plain name is used whatever the version. A port or line that has no text
// leaves a gap in the sentence, as in "en h" for 200h. When no card is detected the other settings
// are ignored.
TEST_F(StatusTest, LineByModelPortAndLine) {
  struct Case {
    bool detected, mixer;
    std::uint8_t major;
    std::uint16_t port;
    std::uint8_t irq;
    const char* line;
  };
  const Case cases[] = {
      {true, true, 3, 0x220, 5, "Soundblaster Pro o compatible detectada en 220h, IRQ 5."},
      {true, true, 4, 0x240, 7, "Soundblaster 16 ASP o compatible detectada en 240h, IRQ 7."},
      {true, false, 4, 0x220, 5, "Soundblaster o compatible detectada en 220h, IRQ 5."},  // 16 without mixer
      {true, false, 2, 0x280, 2, "Soundblaster o compatible detectada en 280h, IRQ 2."},
      {true, true, 3, 0x200, 3, "Soundblaster Pro o compatible detectada en h, IRQ 3."},
      {true, true, 3, 0x210, 16, "Soundblaster Pro o compatible detectada en 210h, IRQ 10h."},
      {true, false, 1, 0x230, 10, "Soundblaster o compatible detectada en 230h, IRQ ."},
      {false, true, 4, 0x220, 5, "Soundblaster no detectada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Text is put on the screen first to show that PrintCardStatus clears it: the result must land
    // on the top row with an empty row beneath.
    pc::WriteLn("Testing System-Speed, please wait ...");
    SoundCard.detected = c.detected;
    SoundCard.mixerPresent = c.mixer;
    SoundCard.dspMajor = c.major;
    SoundCard.basePort = c.port;
    SoundCard.irq = c.irq;
    // The console log is emptied as well, so the comparison below sees only what PrintCardStatus
    // prints.
    m.console.clear();
    PrintCardStatus();
    EXPECT_EQ(m.console, std::string(c.line) + "\n");
    const auto screen = testing_pc::ScreenLines(*m);
    EXPECT_EQ(screen[0], c.line);
    EXPECT_EQ(screen[1], "");
    // The line break leaves the cursor at the start of the second row, where later output
    // continues.
    EXPECT_EQ(pc::WhereY(), 2);
    EXPECT_EQ(pc::WhereX(), 1);
  }
}

// Only 210h to 280h in steps of 10h have a text. A port outside that range gives an empty string
// and not a number.
TEST_F(StatusTest, PortTexts) {
  const std::pair<std::uint16_t, const char*> cases[] = {{0x200, ""},    {0x210, "210"}, {0x220, "220"}, {0x230, "230"},
                                                         {0x240, "240"}, {0x250, "250"}, {0x260, "260"}, {0x270, "270"},
                                                         {0x280, "280"}, {0x290, ""},    {0x300, ""},    {0x000, ""}};
  for (const auto& [port, text] : cases) {
    SoundCard.basePort = port;
    EXPECT_EQ(PortText(), text) << std::hex << port;
  }
}

TEST_F(StatusTest, IrqTexts) {
  const std::pair<std::uint8_t, const char*> cases[] = {{2, "2"}, {3, "3"}, {5, "5"}, {7, "7"}, {16, "10h"},
                                                        {10, ""}, {0, ""},  {4, ""},  {9, ""},  {255, ""}};
  for (const auto& [irq, text] : cases) {
    SoundCard.irq = irq;
    EXPECT_EQ(IrqText(), text) << int{irq};
  }
}

}  // namespace
