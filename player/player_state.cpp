#include "player/player_state.hpp"

#include <algorithm>

#include "player/mixer.hpp"
#include "player/sequencer.hpp"

std::uint8_t MasterVolume = 64;
bool StereoEnabled = false;
bool PlaybackHalted = false;
std::uint8_t TimeConstant = 0;
std::uint16_t RatePresetNumber = 22;

void ResetPlayerState() {
  Channels.fill(ChannelState{});
  // Voices of an earlier song would still point into its released sample data.
  Voices.fill(Voice{});
  CurrentPattern.fill(0);
  CellRow = 1;
}
