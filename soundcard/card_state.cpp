// The card driver's part of the program image, put back to its load-time values at every power-on.
#include "soundcard/card_state.hpp"

#include "platform/program_image.hpp"

CardState CardImage;

namespace {
const pc::ImageSection CardSection{[] { CardImage = CardState{}; }};
}  // namespace
