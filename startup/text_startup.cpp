// The text-mode start-up and the loading of the music.
#include "startup/text_startup.hpp"

#include <cstdint>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/ports.hpp"
#include "player/control.hpp"
#include "player/player_state.hpp"
#include "soundcard/card_status.hpp"
#include "soundcard/dsp.hpp"
#include "startup/command_line.hpp"
#include "startup/main_block.hpp"
#include "startup/startup_state.hpp"

namespace {
constexpr std::uint16_t InputStatusPort = 0x3DA;
constexpr std::uint8_t VerticalRetrace = 0x08;
constexpr int SpeedTestFrames = 70;  // after the one that falls into step
}  // namespace

void WaitFrame() {
  pc::inbUntil(InputStatusPort, VerticalRetrace, VerticalRetrace);
  pc::inbUntil(InputStatusPort, VerticalRetrace, 0);
}

void SpeedTest() {
  pc::WriteLn("Testing System-Speed, please wait ...");
  WaitFrame();  // into step with the display
  for (int frame = 0; frame < SpeedTestFrames; ++frame) WaitFrame();
}

void TextModeStartup() {
  RatePresetNumber = 22;
  pc::ClrScr();
  SpeedTest();
  ParseCommandLine();
  SoundStartup();  // without a card the music still runs, on the silent block clock
  StereoEnabled = true;
  PrintCardStatus();
}

void LoadMusicData() {
  DspReset();
  SetRowUnits(66);
  ApplyRatePreset(RatePresetNumber);
  const std::int16_t result =
      StartModule(DataFileName, NoOverride, NoOverride, static_cast<std::uint8_t>(RatePresetNumber & 0xFF));
  if (result == StartOk) {
    StartPlayback();
    return;
  }
  pc::ClrScr();
  pc::WriteLn("Error leyendo datos! ");
  if (result == StartNoFile) pc::WriteLn("Fichero de datos no encontrado!");
  // StartModule reports no shortage itself: a full heap stops the loader with error 203.
  if (result == StartNoMemory) pc::WriteLn("Memoria insuficiente!");
  pc::Halt(0);
}
