// The player's part of the program image, put back to its load-time values at every power-on.
#include "player/player_state.hpp"

#include "platform/program_image.hpp"

PlayerState PlayerImage;

namespace {
const pc::ImageSection PlayerSection{[] { PlayerImage = PlayerState{}; }};
}  // namespace
