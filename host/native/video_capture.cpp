/*
 * Records emulated frames and sound-card output as one video, placing both by emulated time.
 * start() opens an encoder and anchors an audio timeline at the first frame's start. Pictures then
 * go straight to the encoder, while sound() and idle() fill a shared buffer that is filtered and
 * sent on. stop() completes both tracks and parks the encoder in a list, from which finished()
 * collects the results.
 */
#include "host/native/video_capture.hpp"

#include <numeric>
#include <tuple>

namespace host {

std::pair<std::int64_t, std::int64_t> VideoCapture::FrameRate(const pc::Vga::Timing& timing) {
  // A frame lasts frameNumNs / frameDen ns.
  std::int64_t num = timing.frameDen * 1'000'000'000LL, den = timing.frameNumNs;
  // With frameNumNs 100,000,000 and frameDen 7, num is 7,000,000,000 and the divisor 100,000,000,
  // which gives 70/1.
  const std::int64_t g = std::gcd(num, den);
  return {num / g, den / g};
}

pc::Tick VideoCapture::origin() const { return vga_ ? vga_->frameStart(first_) : 0; }

bool VideoCapture::start(const Settings& settings, const pc::Vga& vga, std::int64_t firstFrame, std::string* error) {
  if (encoder_) {
    if (error) *error = "a video is being recorded already";
    return false;
  }
  settings_ = settings;
  // Only the address is kept, so the Vga must outlive the recording: origin() and stop() read it
  // again.
  vga_ = &vga;
  first_ = firstFrame;
  pictures_ = soundFrames_ = 0;
  failureSaid_ = false;
  VideoFormat format;
  format.width = settings.size.w;
  format.height = settings.size.h;
  std::tie(format.fpsNum, format.fpsDen) = FrameRate(vga.timing());
  format.audioRate = kSoundRate;
  format.replace = settings.replace;
  auto encoder = std::make_unique<VideoEncoder>();
  if (!encoder->open(settings.file, format, error)) return false;
  // Taken over only once open, so a failed start leaves the capture inactive and free to try
  // again.
  encoder_ = std::move(encoder);
  timeline_.emplace(kSoundRate, origin());
  filter_.setup(kSoundRate, settings.volumePercent);
  return true;
}

void VideoCapture::sendSound() {
  // Samples are interleaved left and right, so half the buffer's size is its count of frames.
  if (sound_.empty()) return;
  filter_.process(sound_.data(), sound_.size() / 2);
  encoder_->sound(sound_.data(), sound_.size() / 2);
  soundFrames_ += static_cast<std::int64_t>(sound_.size() / 2);
  sound_.clear();
}

void VideoCapture::frameShown(std::int64_t frame, const std::uint32_t* pixels, int width, int height) {
  if (!encoder_ || frame < first_ + pictures_) return;
  // Every picture once, in order; a frame that was missed shows the next one.
  while (first_ + pictures_ <= frame) {
    encoder_->picture(pixels, width, height);
    ++pictures_;
  }
}

void VideoCapture::sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, StereoGain gain,
                         pc::Tick now) {
  if (!encoder_) return;
  timeline_->add(samples, bytes, channels, rate, gain, now, sound_);
  sendSound();
}

void VideoCapture::idle(pc::Tick now) {
  if (!encoder_) return;
  timeline_->idle(now, sound_);
  sendSound();
}

void VideoCapture::stop(pc::Tick end, const std::uint32_t* pixels, int width, int height, pc::Tick tail,
                        std::optional<std::string> incomplete) {
  if (!encoder_) return;
  const pc::Tick last = end + tail;
  // The pictures whose frames began before the end, the one in progress included.
  while (vga_->frameStart(first_ + pictures_) < last) {
    encoder_->picture(pixels, width, height);
    ++pictures_;
  }
  timeline_->finish(end, sound_);
  sendSound();
  if (tail > 0) {
    AudioTimeline after(kSoundRate, origin());
    // Silence is counted from the origin to the last tick, less what was sent, so rounding does
    // not add up. It passes through the filter like other sound.
    sound_.assign(2 * static_cast<std::size_t>(after.framesBefore(last) - soundFrames_), 0.0f);
    sendSound();
  }
  encoder_->finish(std::move(incomplete));
  Stopped s;
  s.result.file = settings_.file;
  s.result.pictures = pictures_;
  s.result.soundFrames = soundFrames_;
  // Moving the encoder out makes the capture inactive, so start() can run while this file is
  // completed.
  s.encoder = std::move(encoder_);
  stopped_.push_back(std::move(s));
  timeline_.reset();
}

std::vector<VideoCapture::Result> VideoCapture::finished(bool wait) {
  std::vector<Result> done;
  // Only the front is tested, so a newer video that is done waits behind an older one.
  while (!stopped_.empty() && (wait || stopped_.front().encoder->done())) {
    Stopped& s = stopped_.front();
    s.result.ok = s.encoder->wait(&s.result.why);
    s.result.kept = s.encoder->keptAs();
    if (!s.result.ok) failed_ = true;
    done.push_back(std::move(s.result));
    stopped_.erase(stopped_.begin());
  }
  return done;
}

bool VideoCapture::finish(pc::Tick end, const std::uint32_t* pixels, int width, int height, pc::Tick tail,
                          std::string* error) {
  if (!encoder_) return true;
  stop(end, pixels, width, height, tail);
  bool ok = true;
  for (const Result& r : finished(true))
    if (!r.ok) {
      ok = false;
      if (error) *error = r.why;
    }
  return ok;
}

std::optional<std::string> VideoCapture::newFailure() {
  if (!encoder_ || failureSaid_) return std::nullopt;
  auto why = encoder_->failure();
  // failureSaid_ is cleared by the next start(), but failed_ stays set for the capture's life.
  if (why) failureSaid_ = failed_ = true;
  return why;
}

}  // namespace host
