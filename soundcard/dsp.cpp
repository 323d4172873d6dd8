// DSP access: reset handshake, port scan, command and data bytes.
#include "soundcard/dsp.hpp"

#include "platform/ports.hpp"
#include "soundcard/card_state.hpp"

namespace {
std::uint16_t CardPort(std::uint16_t offset) { return static_cast<std::uint16_t>(SoundCard.basePort + offset); }
}  // namespace

void DspWrite(std::uint8_t value) {
  if (CardAbsent) return;
  for (int poll = 0; poll < DspWaitPolls; ++poll) {
    if ((pc::inb(CardPort(DspWritePort)) & 0x80) == 0) {
      pc::outb(CardPort(DspWritePort), value);
      return;
    }
  }
}

std::uint8_t DspRead() {
  if (CardAbsent) return 0xFF;  // what an empty bus reads
  // The read-buffer status is not consulted: the data port shows the reset answer until the
  // DSP has put something else there.
  for (int poll = 0; poll < DspWaitPolls; ++poll)
    if (pc::inb(CardPort(DspReadPort)) != DspResetAnswer) break;
  return pc::inb(CardPort(DspReadPort));
}

bool DspReset() {
  if (CardAbsent) return false;
  pc::outb(CardPort(DspResetPort), 1);
  // The reset pulse is a counting loop of 100 rounds: no bus cycles, no measurable time.
  pc::outb(CardPort(DspResetPort), 0);
  std::uint8_t answer = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    pc::inb(CardPort(DspStatusPort));
    answer = pc::inb(CardPort(DspReadPort));
    if (answer == DspResetAnswer) break;
  }
  return answer == DspResetAnswer;
}

bool ScanPorts() {
  if (SoundCard.detected) return true;
  CardAbsent = false;
  for (std::uint32_t port = SoundCard.scanFirst; port <= SoundCard.scanLast; port += 0x10) {
    SoundCard.basePort = static_cast<std::uint16_t>(port);
    if (DspReset()) {
      SoundCard.detected = true;
      break;
    }
  }
  CardAbsent = !SoundCard.detected;
  return SoundCard.detected;
}

void ReadDspVersion() {
  DspWrite(DspGetVersion);
  SoundCard.dspMajor = DspRead();
  SoundCard.dspMinor = DspRead();
}
