/*
 * Turns what a run produces into calls on the page's imports, or into files through the kit's
 * writers. Console text and frames go out within the call that brings them. Sound first passes
 * through a timeline that fills a shared stereo buffer, which is then filtered, handed over and
 * emptied. Sound calls do nothing until the speakers are started, nor after they finish.
 */
#include "web/web_sinks.hpp"

#include "host/kit/files/png_writer.hpp"
#include "web/web_imports.hpp"

namespace web {

namespace {

constexpr const char* kNoListeningFiles = "the browser keeps no listening files";
constexpr const char* kNoVideos = "the browser makes no videos";

}  // namespace

bool PageFiles::writePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height,
                         std::string* why, const host::PngOptions& options) {
  return host::WritePng(file, pixels, width, height, why, options);
}

std::unique_ptr<host::ListeningFile> PageFiles::listeningFile() { return host::NoListeningFile(kNoListeningFiles); }

std::unique_ptr<host::VideoRecording> PageFiles::videoRecording() { return host::NoVideoRecording(kNoVideos); }

std::optional<std::string> PageFiles::whyNoVideos() const { return kNoVideos; }

host::OutputChecks PageFiles::outputChecks() const {
  host::OutputChecks checks;
  // The session asks these checks before it builds the PC, so a refused output ends the run with
  // this line as its error.
  checks.listeningFile = [](const std::filesystem::path&) -> std::optional<std::string> { return kNoListeningFiles; };
  checks.video = [](const std::filesystem::path&) -> std::optional<std::string> { return kNoVideos; };
  return checks;
}

PageConsole::Buffer::int_type PageConsole::Buffer::overflow(int_type c) {
  // An eof carries no character; not_eof returns another value, so the stream doesn't take the
  // call for a failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  // The buffer sets no put area, so single characters come here one by one.
  web_console(&ch, 1);
  return c;
}

std::streamsize PageConsole::Buffer::xsputn(const char* text, std::streamsize bytes) {
  if (bytes > 0) web_console(text, static_cast<int>(bytes));
  return bytes;
}

void PageScreen::show(pc::Tick at, const std::vector<std::uint32_t>& pixels, int width, int height) {
  // Four bytes a pixel: 0x00112233 becomes 11 22 33 FF, opaque whatever its top byte holds.
  rgba_.resize(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t p = pixels[i];
    rgba_[4 * i] = static_cast<std::uint8_t>(p >> 16);
    rgba_[4 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    rgba_[4 * i + 2] = static_cast<std::uint8_t>(p);
    rgba_[4 * i + 3] = 255;
  }
  web_frame(static_cast<double>(at) / pc::kSecond, rgba_.data(), width, height);
}

void PageSpeakers::start(Kind kind, int rate, int volumePercent, pc::Tick origin) {
  kind_ = kind;
  filter_.setup(rate, volumePercent);
  timeline_.emplace(rate, origin);
}

void PageSpeakers::sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate,
                         host::StereoGain gain, pc::Tick now) {
  if (!timeline_ || bytes == 0) return;
  timeline_->add(samples, bytes, channels, rate, gain, now, speakers_);
  hand();
}

void PageSpeakers::idle(pc::Tick now) {
  if (!timeline_) return;
  // The card's silences are sound too: its last level, on time.
  timeline_->idle(now, speakers_);
  hand();
}

void PageSpeakers::finish(pc::Tick end) {
  if (!timeline_) return;
  timeline_->finish(end, speakers_);
  hand();
  // Makes started() false, so a second finish hands over nothing.
  timeline_.reset();
}

void PageSpeakers::hand() {
  // Two floats make a frame: 960 floats are 480 frames.
  const std::size_t frames = speakers_.size() / 2;
  if (frames == 0) return;
  if (kind_ == Kind::rendering) {
    pcm_.resize(speakers_.size());
    // Takes the count of single samples, where process below takes frames.
    filter_.toPcm16(speakers_.data(), speakers_.size(), pcm_.data());
    web_pcm(pcm_.data(), static_cast<int>(frames));
  } else {
    filter_.process(speakers_.data(), frames);
    web_audio(speakers_.data(), static_cast<int>(frames));
  }
  speakers_.clear();
}

}  // namespace web
