/*
 * Gives the global per-frame step its storage and starting value 1.
 */
#include "effects/frame_step.hpp"

std::uint8_t FrameStep = 1;
