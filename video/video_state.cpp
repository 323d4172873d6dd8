// The video toolkit's part of the program image, put back to its load-time values at every
// power-on.
#include "video/video_state.hpp"

#include "platform/program_image.hpp"

VideoState VideoImage;

namespace {
const pc::ImageSection VideoSection{[] { VideoImage = VideoState{}; }};
}  // namespace
