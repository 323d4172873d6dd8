// The video toolkit's globals in one record, with the values the program image gives them: every
// global of video/ is a field here, and the names the code uses refer to the fields, so a new
// global cannot miss the reset that every power-on makes (platform/program_image.hpp).
#pragma once
#include "platform/memory.hpp"

struct VideoState {
  // The frame under construction; valid between AllocBackBuffer and FreeBackBuffer.
  pc::FarPtr BackBuffer;

  bool operator==(const VideoState&) const = default;
};

// The video toolkit's part of the program image.
extern VideoState VideoImage;

inline constexpr auto& BackBuffer = VideoImage.BackBuffer;
