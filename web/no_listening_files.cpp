// The browser keeps no listening files (their encoder, libsndfile, has no WebAssembly build
// here): the options' check of --audio=FILE says so instead.
#include "host/capture/audio_writer.hpp"

namespace host {

std::optional<AudioWriter::Format> AudioWriter::FormatFor(const std::filesystem::path&, std::string* why) {
  if (why) *why = "the browser keeps no listening files";
  return std::nullopt;
}

}  // namespace host
