// The card's mixer chip: register access, the probe that tells a Pro (or better) from a plain
// card, and the tone, balance and master-volume settings the player writes when a song starts.
#pragma once
#include <cstdint>

constexpr std::uint8_t MixerResetRegister = 0x00;
constexpr std::uint8_t MixerBalanceRegister = 0x02;  // Pro
constexpr std::uint8_t MixerOutputRegister = 0x0E;   // Pro: bit 1 stereo, bit 5 output filter
constexpr std::uint8_t MixerMasterRegister = 0x22;   // Pro: left in bits 7..5, right in 3..1
constexpr std::uint8_t MixerStereoBit = 0x02;
constexpr std::uint8_t MixerToneBit = 0x20;

void MixerWrite(std::uint8_t reg, std::uint8_t value);
std::uint8_t MixerRead(std::uint8_t reg);
void ResetMixer();
// Tests for a mixer chip once a card is detected; sets mixerPresent and StereoEnabled.
bool ProbeMixer();
// Treble and bass on a 16 model; bit 5 of register 0Eh on the others.
void InitMixerTone();
// Left/right levels; 12 (16 model) or 14 and 15 (others) is the centre.
void SetMixerBalance(std::uint8_t balance);
// The card's master volume, 0..31; without a mixer chip, the software MasterVolume instead.
void SetMasterVolume(std::uint8_t volume);
