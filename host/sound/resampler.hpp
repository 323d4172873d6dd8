// Stereo floats from one rate to another by libsamplerate's band-limited sinc converter, with a
// ratio that may change at any moment (to follow a clock) without a jump in phase. Output frame n
// is the input at time n / ratio exactly; the converter only holds back the few input frames
// its filter needs to look ahead, which pendingFrames() counts in output frames.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

struct SRC_STATE_tag;

namespace host {

class Resampler {
 public:
  Resampler();
  ~Resampler();
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;

  // Output frames per input frame from the next input on; a history already taken is kept.
  void setRatio(double ratio);
  double ratio() const { return ratio_; }
  // Forgets the history: the next input starts after silence.
  void reset();

  // Appends the interleaved stereo frames now due to `out`.
  void process(const float* stereo, std::size_t frames, std::vector<float>& out);
  // Output frames owed for the input taken so far but held back for the filter's look-ahead.
  // (Counted in input frames, so that a change of ratio changes them as it changes the output.)
  double pendingFrames() const { return owedInput_ * ratio_; }

 private:
  struct Free {
    void operator()(SRC_STATE_tag* s) const;
  };
  std::unique_ptr<SRC_STATE_tag, Free> state_;
  double ratio_ = 1.0;
  bool ratioSet_ = false;
  double owedInput_ = 0.0;
  std::vector<float> buffer_;
};

}  // namespace host
