#include "host/sound/resampler.hpp"

#include <samplerate.h>

#include <algorithm>
#include <stdexcept>

namespace host {

namespace {
// 97 dB of signal to noise and 80% of the band: far beyond the card's 8-bit samples, and the
// converter with the shortest look-ahead (under a millisecond at 48 kHz).
constexpr int kConverter = SRC_SINC_FASTEST;
}  // namespace

void Resampler::Free::operator()(SRC_STATE_tag* s) const { src_delete(s); }

Resampler::Resampler() {
  int error = 0;
  state_.reset(src_new(kConverter, 2, &error));
  if (!state_) throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(error));
}

Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;

void Resampler::setRatio(double ratio) {
  if (ratio <= 0 || (ratioSet_ && ratio == ratio_)) return;
  ratio_ = ratio;
  ratioSet_ = true;
  // A step rather than the converter's ramp over the next call: each output frame then moves the
  // input on by exactly 1 / ratio, and the owed frames stay exact.
  src_set_ratio(state_.get(), ratio_);
}

void Resampler::reset() {
  src_reset(state_.get());
  src_set_ratio(state_.get(), ratio_);
  owedInput_ = 0.0;
}

void Resampler::process(const float* stereo, std::size_t frames, std::vector<float>& out) {
  if (frames == 0) return;
  owedInput_ += static_cast<double>(frames);
  const auto room = static_cast<long>(static_cast<double>(frames) * ratio_) + 64;
  buffer_.resize(2 * static_cast<std::size_t>(room));
  while (frames > 0) {
    SRC_DATA d{};
    d.data_in = stereo;
    d.input_frames = static_cast<long>(frames);
    d.data_out = buffer_.data();
    d.output_frames = room;
    d.src_ratio = ratio_;
    if (src_process(state_.get(), &d) != 0) return;
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + 2 * d.output_frames_gen);
    owedInput_ -= static_cast<double>(d.output_frames_gen) / ratio_;
    stereo += 2 * d.input_frames_used;
    frames -= static_cast<std::size_t>(d.input_frames_used);
    if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;
  }
}

}  // namespace host
