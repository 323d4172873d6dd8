// What the speakers do to the line level the card's path gives (host/kit/sound/line_out.hpp, whose
// coupling capacitor has taken the card's offset away): their amplification, set by the volume,
// then the limits of the output. Their low end, which has a memory, comes earlier, in the
// stream (host/kit/sound/audio_timeline.hpp), ahead of its fade; nothing here has one, so a fade
// made before it ends in silence after it. A WAV recording keeps the card's bytes untouched instead.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

class SpeakerFilter {
 public:
  // What 100% volume adds to the card's line level.
  static constexpr double kAmplificationDb = 20.0;

  static float GainForVolume(int percent) {
    return static_cast<float>(percent / 100.0 * std::pow(10.0, kAmplificationDb / 20.0));
  }

  SpeakerFilter(int rate = 48000, int volumePercent = 100) { setup(rate, volumePercent); }

  // The rate is the stream's; the speakers' effect does not depend on it.
  void setup(int /*rate*/, int volumePercent) { gain_ = GainForVolume(volumePercent); }
  float gain() const { return gain_; }

  // In place, on interleaved stereo frames.
  void process(float* stereo, std::size_t frames) {
    for (std::size_t i = 0; i < 2 * frames; ++i) stereo[i] = std::clamp(stereo[i] * gain_, -1.0f, 1.0f);
  }

  // The same as 16-bit samples, rounded to the nearest, halves away from zero: what a listening
  // file holds, made by this one rule wherever one is written.
  void toPcm16(const float* in, std::size_t samples, std::int16_t* out) const {
    const float gain = gain_;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight at a time, the same steps: the limits, the scale, half away from zero, truncation.
    const __m128 g = _mm_set1_ps(gain), lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f), half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
    auto convert = [&](const float* p) {
      __m128 y = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(p), g), lo), hi), scale);
      y = _mm_add_ps(y, _mm_or_ps(_mm_and_ps(y, sign), half));
      return _mm_cvttps_epi32(y);
    };
    for (; i + 8 <= samples; i += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(convert(in + i), convert(in + i + 4)));
#endif
    for (; i < samples; ++i) {
      const float y = std::min(std::max(in[i] * gain, -1.0f), 1.0f) * 32767.0f;
      out[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(y + std::copysign(0.5f, y)));
    }
  }

 private:
  float gain_ = 1.0f;
};

}  // namespace host
