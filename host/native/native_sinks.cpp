/*
 * Connects a session's outputs to the native writers. A PNG is written within the call, while
 * listening files and videos come back as new objects that the caller owns.
 */
#include "host/native/native_sinks.hpp"

#include "host/native/audio_writer.hpp"
#include "host/kit/files/png_writer.hpp"
#include "host/native/video_capture.hpp"
#include "host/native/video_encoder.hpp"

namespace host {

bool NativeSinks::writePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height,
                           std::string* why, const PngOptions& options) {
  return WritePng(file, pixels, width, height, why, options);
}

std::unique_ptr<ListeningFile> NativeSinks::listeningFile() { return std::make_unique<AudioWriter>(); }

std::unique_ptr<VideoRecording> NativeSinks::videoRecording() { return std::make_unique<VideoCapture>(); }

// Nothing means that videos can be made; a string says why not.
std::optional<std::string> NativeSinks::whyNoVideos() const {
  if (VideoEncoder::FindFfmpeg()) return std::nullopt;
  return VideoEncoder::MissingFfmpegMessage();
}

OutputChecks NativeSinks::NativeOutputChecks() {
  // The checks capture nothing, so they can be used without a NativeSinks object.
  OutputChecks checks;
  checks.listeningFile = [](const std::filesystem::path& file) -> std::optional<std::string> {
    std::string why;
    // The sense turns round here: a format found gives no complaint, otherwise `why` is the
    // answer.
    if (AudioWriter::FormatFor(file, &why)) return std::nullopt;
    return why;
  };
  checks.video = [](const std::filesystem::path& file) { return VideoEncoder::WhyNot(file); };
  return checks;
}

}  // namespace host
