// The native programs' sinks: PNGs by the kit's writer, listening files by libsndfile, videos by ffmpeg.
#pragma once
#include "host/kit/run/sinks.hpp"

namespace host {

class NativeSinks final : public FileSinks {
 public:
  bool writePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height, std::string* why,
                const PngOptions& options) override;
  std::unique_ptr<ListeningFile> listeningFile() override;
  std::unique_ptr<VideoRecording> videoRecording() override;
  std::optional<std::string> whyNoVideos() const override;
  OutputChecks outputChecks() const override { return NativeOutputChecks(); }

  static OutputChecks NativeOutputChecks();
};

}  // namespace host
