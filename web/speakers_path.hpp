// The card's 8-bit samples as the speakers' stereo floats at the page's audio rate: linear
// interpolation with an exact integer phase (so N input frames give N x out / in output frames
// however the input is cut), the card mixer's gain per side, the output's coupling capacitor
// (a high-pass of 5 Hz that takes away the player's large steady offset) and the speakers'
// amplification, clipped to the output's limits. A WAV keeps the card's bytes instead.
#pragma once
#include <cstdint>
#include <vector>

namespace web {

class SpeakersPath {
 public:
  static constexpr double kCornerHz = 5.0;
  static constexpr double kAmplificationDb = 20.0;  // what 100% volume adds to the line level

  void setup(int outRate, int volumePercent);
  // Appends interleaved stereo frames to `out` (mono plays on both sides).
  void process(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, float gainLeft, float gainRight,
               std::vector<float>& out);

 private:
  int channels_ = 0;
  std::int64_t inRate_ = 0, outRate_ = 0;
  std::int64_t phase_ = 0;  // position of the next output after `previous`, in 1/outRate frames
  float previous_[2] = {0.0f, 0.0f};
  float pole_ = 0.0f, gain_ = 1.0f;
  float lastIn_[2] = {0.0f, 0.0f}, lastOut_[2] = {0.0f, 0.0f};
};

}  // namespace web
