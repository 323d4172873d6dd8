// Mixer chip access and the settings the player makes on it.
#include "soundcard/card_mixer.hpp"

#include "platform/ports.hpp"
#include "player/player_state.hpp"
#include "soundcard/card_state.hpp"
#include "soundcard/dsp.hpp"

namespace {
// Each register access selects the register through the index port and then moves the value
// through the data port. With CardAbsent set, no port is touched: writes are dropped and reads
// give 0xFF. The settings functions build on that pair and choose their registers by model16 and
// mixerPresent, so they depend on the card start-up having set those flags first.
std::uint16_t CardPort(std::uint16_t offset) { return static_cast<std::uint16_t>(SoundCard.basePort + offset); }
}  // namespace

void MixerWrite(std::uint8_t reg, std::uint8_t value) {
  if (CardAbsent) return;
  pc::outb(CardPort(MixerIndexPort), reg);
  pc::outb(CardPort(MixerDataPort), value);
}

std::uint8_t MixerRead(std::uint8_t reg) {
  if (CardAbsent) return 0xFF;
  pc::outb(CardPort(MixerIndexPort), reg);
  return pc::inb(CardPort(MixerDataPort));
}

void ResetMixer() {
  if (CardAbsent) return;
  pc::outb(CardPort(MixerIndexPort), MixerResetRegister);
  // The settling pause is a counting loop of 50 rounds: no bus cycles.
  pc::outb(CardPort(MixerDataPort), 0);
}

// Once a chip has been found, later calls return early and do not reset it again. An absent card
// reads as 0xFF, which cannot match the test value 0xF3.
bool ProbeMixer() {
  if (!SoundCard.detected || SoundCard.mixerPresent) return SoundCard.mixerPresent;
  ResetMixer();
  // Read after the reset, so the level put back below is the one the reset left, not the one set
  // before the probe.
  const std::uint8_t saved = MixerRead(MixerMasterRegister);
  MixerWrite(MixerMasterRegister, 0xF3);
  if (MixerRead(MixerMasterRegister) == 0xF3) {
    SoundCard.mixerPresent = true;
    StereoEnabled = true;
  }
  MixerWrite(MixerMasterRegister, saved);
  return SoundCard.mixerPresent;
}

void InitMixerTone() {
  if (SoundCard.model16) {
    MixerWrite(0x44, 0xA0);  // treble left, right
    MixerWrite(0x45, 0xA0);
    MixerWrite(0x46, 0xC0);  // bass left, right
    MixerWrite(0x47, 0xC0);
  } else {
    MixerWrite(MixerOutputRegister, MixerRead(MixerOutputRegister) | MixerToneBit);
  }
}

// On a 16 model, 6 gives left 12 and right 6, while 18 gives left 6 and right 12. On the others, 6
// gives h = 3 and writes 0xE6; an h above 13 writes nothing.
void SetMixerBalance(std::uint8_t balance) {
  if (SoundCard.model16) {
    std::uint8_t left = 12, right = 12;
    if (balance < 12) right = balance;
    if (balance > 12) left = static_cast<std::uint8_t>(24 - balance);
    MixerWrite(0x32, static_cast<std::uint8_t>(left * 16));  // voice volume left, right
    MixerWrite(0x33, static_cast<std::uint8_t>(right * 16));
    return;
  }
  const int h = balance / 2;
  if (h <= 6)
    MixerWrite(MixerBalanceRegister, static_cast<std::uint8_t>(0xE0 + 2 * h));
  else if (h == 7)
    MixerWrite(MixerBalanceRegister, 0xEE);
  else if (h <= 13)
    MixerWrite(MixerBalanceRegister, static_cast<std::uint8_t>((13 - h) * 32 + 0x0E));
}

void SetMasterVolume(std::uint8_t volume) {
  if (SoundCard.model16) {
    const auto level = static_cast<std::uint8_t>(volume * 8);
    MixerWrite(0x30, level);  // master left, right
    MixerWrite(0x31, level);
  } else if (SoundCard.mixerPresent) {
    // Multiplying by 0x22 puts one 3-bit level in both channel fields: volume 31 gives 7 and
    // writes 0xEE.
    MixerWrite(MixerMasterRegister, static_cast<std::uint8_t>((volume / 4) * 0x22));
  } else {
    MasterVolume = static_cast<std::uint8_t>(volume * 2);
  }
}
