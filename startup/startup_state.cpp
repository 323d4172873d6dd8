// The start-up's part of the program image, put back to its load-time values at every power-on.
#include "startup/startup_state.hpp"

#include "platform/program_image.hpp"

StartupState StartupImage;

namespace {
const pc::ImageSection StartupSection{[] { StartupImage = StartupState{}; }};
}  // namespace
