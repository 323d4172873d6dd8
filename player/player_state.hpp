// Player values that the control interface and the card driver own but the song side reads:
// the software volume, the stereo switch, the halt flag and the rate settings.
#pragma once
#include <cstdint>

extern std::uint8_t MasterVolume;       // 0..64, 64 = unity
extern bool StereoEnabled;              // interleaved left, right output
extern bool PlaybackHalted;             // the sound interrupt starts no further block
extern std::uint8_t TimeConstant;       // the DSP time constant of MixRate
extern std::uint16_t RatePresetNumber;  // the preset the sound start-up applies

// Clears every channel's state and voice and CurrentPattern, ready for a new module.
void ResetPlayerState();
