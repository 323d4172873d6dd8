// The detection result line.
#include "soundcard/card_status.hpp"

#include "platform/console.hpp"
#include "soundcard/card_state.hpp"

// Builds the one-line detection report from the card record left by start-up. PortText and IrqText
// turn the known settings into text and give an empty string for others; PrintCardStatus clears
// the screen and joins the pieces.
std::string PortText() {
  switch (SoundCard.basePort) {
    case 0x210: return "210";
    case 0x220: return "220";
    case 0x230: return "230";
    case 0x240: return "240";
    case 0x250: return "250";
    case 0x260: return "260";
    case 0x270: return "270";
    case 0x280: return "280";
    default: return "";
  }
}

std::string IrqText() {
  switch (SoundCard.irq) {
    case 2: return "2";
    case 3: return "3";
    case 5: return "5";
    case 7: return "7";
    // 16 means no line answered; it is shown in hexadecimal.
    case 16: return "10h";
    default: return "";
  }
}

void PrintCardStatus() {
  pc::ClrScr();
  if (!SoundCard.detected) {
    pc::WriteLn("Soundblaster no detectada.");
    return;
  }
  const char* model = "Soundblaster o compatible";
  // The mixer probe decides first: without a chip the DSP version is ignored. With one, major
  // version 3 reads as Pro and 4 as 16.
  if (SoundCard.mixerPresent)
    model = SoundCard.dspMajor < 4 ? "Soundblaster Pro o compatible" : "Soundblaster 16 ASP o compatible";
  pc::Write(model);
  pc::Write(" detectada en ");
  pc::Write(PortText());
  pc::Write("h, IRQ ");
  pc::Write(IrqText());
  pc::WriteLn(".");
}
