// The card driver's globals in one record, with the values the program image gives them: every
// global of soundcard/ is a field here, and the names the code uses refer to the fields, so a new
// global cannot miss the reset that every power-on makes (platform/program_image.hpp).
#pragma once
#include "soundcard/dma_blocks.hpp"
#include "soundcard/dsp.hpp"
#include "soundcard/silent_clock.hpp"

struct CardState {
  SoundCardRecord SoundCard;
  // The user asked for no sound: the card is still found and reported, but nothing is played.
  bool NoSoundRequest = false;
  // No card is there to talk to: the scan failed, or the settings were refused.
  bool CardAbsent = false;
  CardDriverState CardDriver;
  SilentClockState SilentClock;  // the block clock when nothing plays the blocks

  bool operator==(const CardState&) const = default;
};

// The card driver's part of the program image.
extern CardState CardImage;

inline constexpr auto& SoundCard = CardImage.SoundCard;
inline constexpr auto& NoSoundRequest = CardImage.NoSoundRequest;
inline constexpr auto& CardAbsent = CardImage.CardAbsent;
inline constexpr auto& CardDriver = CardImage.CardDriver;
