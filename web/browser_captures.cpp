// The captures the browser does not make: videos (their encoder is ffmpeg, a program) and
// listening files (their encoder, libsndfile, has no WebAssembly build here). The options'
// checks of --video=FILE and --audio=FILE say so instead.
#include "host/capture/audio_writer.hpp"
#include "host/capture/video_encoder.hpp"

namespace host {

std::optional<AudioWriter::Format> AudioWriter::FormatFor(const std::filesystem::path&, std::string* why) {
  if (why) *why = "the browser keeps no listening files";
  return std::nullopt;
}

std::optional<std::string> VideoEncoder::WhyNot(const std::filesystem::path&) { return "the browser makes no videos"; }

}  // namespace host
