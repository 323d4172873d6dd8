// The per-frame step by which the scroller, the angle speeds and the morph length advance.
// The main block sets it to 1 before the show; nothing changes it afterwards.
#pragma once
#include <cstdint>

extern std::uint8_t FrameStep;
