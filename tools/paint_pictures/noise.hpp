// Gradient noise for the marble: Perlin's improved noise in two dimensions over a permutation
// shuffled from a fixed seed, and the fractal sums built from it.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>

namespace paint {

class GradientNoise {
 public:
  explicit GradientNoise(std::uint32_t seed) {
    for (int i = 0; i < 256; ++i) perm_[i] = static_cast<std::uint8_t>(i);
    std::uint32_t s = seed ? seed : 1;
    for (int i = 255; i > 0; --i) {
      s ^= s << 13;  // xorshift32: the same shuffle on every host
      s ^= s >> 17;
      s ^= s << 5;
      std::swap(perm_[i], perm_[s % (i + 1)]);
    }
  }

  // Noise in about -1..1, smooth, zero on the integer lattice.
  double operator()(double x, double y) const {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx) & 255, iy = static_cast<int>(fy) & 255;
    const double dx = x - fx, dy = y - fy;
    const double u = Fade(dx), v = Fade(dy);
    const double n00 = Grad(Hash(ix, iy), dx, dy);
    const double n10 = Grad(Hash(ix + 1, iy), dx - 1, dy);
    const double n01 = Grad(Hash(ix, iy + 1), dx, dy - 1);
    const double n11 = Grad(Hash(ix + 1, iy + 1), dx - 1, dy - 1);
    const double a = n00 + u * (n10 - n00), b = n01 + u * (n11 - n01);
    return a + v * (b - a);
  }

  // Sum of octaves of noise, each at twice the frequency and `gain` times the amplitude.
  double Fbm(double x, double y, int octaves, double gain = 0.5) const {
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
      sum += amp * (*this)(x, y);
      norm += amp;
      amp *= gain;
      x = x * 2.03 + 17.1;  // off-lattice and offset so the octaves do not line up
      y = y * 2.03 + 5.7;
    }
    return sum / norm;
  }

  // Turbulence: the same sum over the magnitude of the noise, 0..about 1.
  double Turbulence(double x, double y, int octaves) const {
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
      sum += amp * std::fabs((*this)(x, y));
      norm += amp;
      amp *= 0.5;
      x = x * 2.03 + 31.4;
      y = y * 2.03 + 11.3;
    }
    return sum / norm;
  }

 private:
  static double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
  int Hash(int x, int y) const { return perm_[(perm_[x & 255] + y) & 255]; }
  static double Grad(int h, double x, double y) {
    switch (h & 7) {
      case 0: return x + y;
      case 1: return x - y;
      case 2: return -x + y;
      case 3: return -x - y;
      case 4: return x;
      case 5: return -x;
      case 6: return y;
      default: return -y;
    }
  }
  std::array<std::uint8_t, 256> perm_{};
};

}  // namespace paint
