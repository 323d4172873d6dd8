// The visual effects' part of the program image, put back to its load-time values at every
// power-on.
#include "effects/effects_state.hpp"

#include "platform/program_image.hpp"

EffectsState EffectsImage;

namespace {
const pc::ImageSection EffectsSection{[] { EffectsImage = EffectsState{}; }};
}  // namespace
