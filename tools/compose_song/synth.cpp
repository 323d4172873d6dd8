/*
 * Renders every instrument from formulas and turns it into an 8-bit looped module sample. The
 * decaying sounds fill a vector sample by sample, run it through FadeEnd and hand it to OneShot,
 * which adds a silent loop; bass, lead and pad hand Looped a function of the sample index instead.
 * Both routes end in Quantize, which scales the peak to 127, so playing loudness comes from the
 * volume argument and not from the level of the formula. Each Make function builds its own noise,
 * filters and oscillators from fixed values, so calls share no state and may come in any order.
 */
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "score.hpp"

namespace compose {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kTail = 20;        // bytes after the loop that the mixer never reaches
constexpr int kSilentLoop = 64;  // loop of zeros after a decaying sound

// Fixed-seed generator, so every run gives the same noise.
class Noise {
 public:
  // The seed must not be zero: shifts and exclusive-ors of zero give zero, and Next() would return
  // -1 forever.
  explicit Noise(uint32_t seed) : state_(seed) {}
  double Next() {  // -1 .. 1
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return double(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// Second-order filter (the usual cookbook forms).
class Biquad {
 public:
  static Biquad LowPass(double hz, double rate, double q) { return Make(hz, rate, q, 0); }
  static Biquad HighPass(double hz, double rate, double q) { return Make(hz, rate, q, 1); }
  static Biquad BandPass(double hz, double rate, double q) { return Make(hz, rate, q, 2); }

  // Each output depends on the two previous inputs and outputs, so one Biquad serves one signal
  // and must see every sample once, in order. The older history values are overwritten first;
  // swapping those lines would lose a sample.
  double Run(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  // Expects hz between 0 and rate / 2. There sin(w) is positive, and so is alpha.
  static Biquad Make(double hz, double rate, double q, int kind) {
    const double w = kTwoPi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    Biquad f;
    double b0 = 0, b1 = 0, b2 = 0;
    if (kind == 0) {
      b0 = (1 - c) / 2;
      b1 = 1 - c;
      b2 = (1 - c) / 2;
    } else if (kind == 1) {
      b0 = (1 + c) / 2;
      b1 = -(1 + c);
      b2 = (1 + c) / 2;
    } else {
      b0 = alpha;
      b1 = 0;
      b2 = -alpha;
    }
    // Dividing everything by a0 here lets Run() do without that coefficient.
    const double a0 = 1 + alpha;
    f.b0_ = b0 / a0;
    f.b1_ = b1 / a0;
    f.b2_ = b2 / a0;
    f.a1_ = -2 * c / a0;
    f.a2_ = (1 - alpha) / a0;
    return f;
  }

  double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Rounds down to a whole number of byte pairs, because a module file counts sample lengths in
// 16-bit words. For example 0.30 s at kRateC3 is 4972.28 samples and gives 4972.
int EvenCount(double seconds, double rate) { return int(seconds * rate / 2.0) * 2; }

// Scales so that the loudest sample lands on 127 or -127; -128 is not used. Empty or all-zero
// input leaves the peak at 0 and is rejected before the division.
std::vector<int8_t> Quantize(const std::vector<double>& x) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  if (peak == 0) Fail("silent sample");
  std::vector<int8_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = std::nearbyint(x[i] * 127.0 / peak);
    out[i] = int8_t(std::clamp(v, -127.0, 127.0));
  }
  return out;
}

// Fades the last `seconds` linearly to zero, so the silent loop starts without a step.
void FadeEnd(std::vector<double>& x, double seconds, double rate) {
  // At least one sample is faded, which keeps the division valid and forces the last sample to
  // zero. With n = 4 the last four factors are 0.75, 0.5, 0.25 and 0. A fade longer than the sound
  // starts at its first sample.
  const int n = std::max(1, int(seconds * rate));
  const int size = int(x.size());
  for (int i = std::max(0, size - n); i < size; ++i) x[size_t(i)] *= double(size - 1 - i) / n;
}

// A decaying sound followed by a loop of silence.
SampleData OneShot(const char* name, uint8_t volume, const std::vector<double>& x) {
  SampleData s;
  s.name = name;
  s.volume = volume;
  s.data = Quantize(x);
  // The loop start must be even as well, so an odd sound gets one zero before the loop is placed.
  if (s.data.size() % 2 != 0) s.data.push_back(0);
  s.repeatStart = uint32_t(s.data.size());
  s.repeatLength = kSilentLoop;
  // A kick of 4972 bytes loops from 4972 for 64 bytes and is 5056 bytes long with the tail.
  s.data.resize(s.data.size() + kSilentLoop + kTail, 0);
  return s;
}

// A sustained sound: `attack` bytes once, then `loop` bytes repeated. `value` must be periodic
// with period `loop` from index `attack` on.
SampleData Looped(const char* name, uint8_t volume, int attack, int loop, const std::function<double(int)>& value) {
  std::vector<double> x(size_t(attack + loop));
  for (int i = 0; i < attack + loop; ++i) x[size_t(i)] = value(i);
  // Saturation of a lopsided wave leaves an offset; take the loop's mean off the whole sample.
  double mean = 0;
  // Only the loop is averaged, as it is what keeps sounding. Subtracting the same mean from the
  // attack too avoids a step where the two meet.
  for (int i = attack; i < attack + loop; ++i) mean += x[size_t(i)];
  mean /= loop;
  for (double& v : x) v -= mean;
  SampleData s;
  s.name = name;
  s.volume = volume;
  s.data = Quantize(x);
  // The tail copies the loop's first bytes, so reading past the loop's end continues the wave
  // without a break.
  for (int i = 0; i < kTail; ++i) s.data.push_back(s.data[size_t(attack + i)]);
  s.repeatStart = uint32_t(attack);
  s.repeatLength = uint32_t(loop);
  return s;
}

// Magnitude of a resonant two-pole low-pass at harmonic h for cutoff harmonic c.
double LowPassGain(double h, double c, double q) {
  const double r = h / c;
  return 1.0 / std::sqrt((1 - r * r) * (1 - r * r) + (r / q) * (r / q));
}

// Sine of 2*pi*index/size with the index reduced first, so that periodic sums stay exactly periodic.
class SineTable {
 public:
  explicit SineTable(int size) : table_(size_t(size)) {
    for (int i = 0; i < size; ++i) table_[size_t(i)] = std::sin(kTwoPi * i / size);
  }
  double operator()(int64_t index) const {
    const int64_t n = int64_t(table_.size());
    // The remainder of a negative index is negative in C++, hence the added n and second
    // remainder. With size 32, index -8 becomes 24, three quarters of a cycle.
    return table_[size_t(((index % n) + n) % n)];
  }

 private:
  std::vector<double> table_;
};

// The result is not faded; MakeKick does that itself, while MakeCrash mixes the wave in under its
// noise.
std::vector<double> KickWave(double rate, double seconds) {
  std::vector<double> x(size_t(EvenCount(seconds, rate)));
  Noise noise(0x1234567);
  Biquad clickFilter = Biquad::LowPass(4000, rate, 0.7);
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    const double hz = 47 + 95 * std::exp(-t / 0.040) + 360 * std::exp(-t / 0.0035);
    // The pitch falls from 502 Hz towards 47 Hz, so phase is summed step by step. Multiplying the
    // current frequency by t would bend the pitch wrongly.
    phase += kTwoPi * hz / rate;
    const double body = std::sin(phase) * std::min(1.0, t / 0.0008) * std::exp(-t / 0.16);
    const double click = clickFilter.Run(noise.Next()) * std::exp(-t / 0.0015);
    x[i] = std::tanh(1.7 * (body + 0.6 * click));
  }
  return x;
}

// `decay` is the time constant in seconds, the time to fall to about 37%, and should be well below
// `seconds`. Two equal high-passes in series double the steepness of the cut.
std::vector<double> HatWave(double seconds, double decay, uint32_t seed) {
  const double rate = kRateA3;
  std::vector<double> x(size_t(EvenCount(seconds, rate)));
  Noise noise(seed);
  Biquad hp1 = Biquad::HighPass(6500, rate, 0.7);
  Biquad hp2 = Biquad::HighPass(6500, rate, 0.7);
  static constexpr double kMetal[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  double phases[6] = {};
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    double metal = 0;
    for (int k = 0; k < 6; ++k) {
      // Phases count cycles, not radians: the fractional part below 0.5 is the high half of a
      // square wave. The factor 2 puts each partial at twice its listed frequency, 205.3 sounding
      // at 410.6 Hz.
      phases[k] += 2.0 * kMetal[k] / rate;
      metal += std::fmod(phases[k], 1.0) < 0.5 ? 1.0 : -1.0;
    }
    const double raw = 0.75 * noise.Next() + 0.06 * metal;
    const double env = std::min(1.0, t / 0.0005) * std::exp(-t / decay);
    x[i] = hp2.Run(hp1.Run(raw)) * env;
  }
  FadeEnd(x, 0.01, rate);
  return x;
}

}  // namespace

SampleData MakeKick() {
  std::vector<double> x = KickWave(kRateC3, 0.30);
  FadeEnd(x, 0.03, kRateC3);
  return OneShot("kick", 64, x);
}

SampleData MakeSnare() {
  const double rate = kRateC3;
  std::vector<double> x(size_t(EvenCount(0.26, rate)));
  Noise noise(0xBADC0DE);
  Biquad hp = Biquad::HighPass(1100, rate, 0.7);
  Biquad lp = Biquad::LowPass(7000, rate, 0.7);
  double p1 = 0, p2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    // Both tones start 50% sharp, at 277.5 and 495 Hz, and settle at 185 and 330 Hz with their
    // ratio unchanged.
    const double bend = 1 + 0.5 * std::exp(-t / 0.008);
    p1 += kTwoPi * 185 * bend / rate;
    p2 += kTwoPi * 330 * bend / rate;
    const double tone = (std::sin(p1) + 0.5 * std::sin(p2)) * std::exp(-t / 0.045);
    const double hiss = lp.Run(hp.Run(noise.Next())) * std::exp(-t / 0.085) * (1 + 1.2 * std::exp(-t / 0.005));
    // The ramp comes after the saturation so that the first sample is exactly zero.
    x[i] = std::tanh(1.6 * (0.55 * tone + 1.1 * hiss)) * std::min(1.0, t / 0.0005);
  }
  FadeEnd(x, 0.03, rate);
  return OneShot("snare", 52, x);
}

// Both hats share one recipe. The closed one has fallen to about 1% at its end and the open one to
// about 5%, so FadeEnd has little left to remove.
SampleData MakeClosedHat() { return OneShot("hihat", 40, HatWave(0.08, 0.018, 0xC0FFEE)); }

SampleData MakeOpenHat() { return OneShot("open hihat", 34, HatWave(0.34, 0.11, 0xFACADE)); }

SampleData MakeCrash() {
  const double rate = kRateC3;
  std::vector<double> x(size_t(EvenCount(1.35, rate)));
  Noise noise(0x5EED5);
  Biquad hp1 = Biquad::HighPass(2800, rate, 0.8);
  Biquad hp2 = Biquad::HighPass(2200, rate, 0.6);
  Biquad body = Biquad::BandPass(5200, rate, 0.9);
  // Rendered at the crash's own rate, so that its samples can be added index by index.
  const std::vector<double> kick = KickWave(rate, 0.30);
  double phases[5] = {};
  static constexpr double kMetal[5] = {433.1, 587.3, 719.9, 1041.7, 1387.2};
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    double metal = 0;
    for (int k = 0; k < 5; ++k) {
      // A 0.2% vibrato at 5.3 Hz, offset by k radians for each partial, keeps the five squares
      // from moving in step.
      phases[k] += kMetal[k] * (1 + 0.002 * std::sin(kTwoPi * 5.3 * t + k)) / rate;
      metal += std::fmod(phases[k], 1.0) < 0.5 ? 1.0 : -1.0;
    }
    // Drawn once per sample and used twice: the high-passed and band-passed paths must filter the
    // same noise.
    const double n = noise.Next();
    const double raw = hp2.Run(hp1.Run(n + 0.05 * metal)) + 0.35 * body.Run(n);
    const double env = std::min(1.0, t / 0.001) * (0.65 * std::exp(-t / 0.5) + 0.35 * std::exp(-t / 0.09));
    // The kick is shorter than the crash, so the index is checked and the rest gets no thump.
    const double thump = i < kick.size() ? 0.55 * kick[i] : 0.0;
    x[i] = std::tanh(1.3 * (raw * env + thump));
  }
  FadeEnd(x, 0.12, rate);
  return OneShot("crash", 46, x);
}

SampleData MakeTom() {
  const double rate = kRateC2;
  std::vector<double> x(size_t(EvenCount(0.42, rate)));
  Noise noise(0x70770);
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    // Glides from 192 Hz down to 128 Hz when played at C-2; other notes shift both.
    phase += kTwoPi * 128 * (1 + 0.5 * std::exp(-t / 0.04)) / rate;
    const double tone = (std::sin(phase) + 0.15 * std::sin(2 * phase)) * std::exp(-t / 0.16);
    const double attack = 0.3 * noise.Next() * std::exp(-t / 0.004);
    x[i] = std::tanh(1.4 * (tone + attack)) * std::min(1.0, t / 0.0008);
  }
  FadeEnd(x, 0.04, rate);
  return OneShot("tom", 50, x);
}

SampleData MakeSwell() {
  const double rate = kRateC2;
  const int n = EvenCount(0.87, rate);
  std::vector<double> x{std::vector<double>(size_t(n))};
  Noise noise(0x5111);
  // Zero-delay state-variable band-pass, stable up to the cutoff's 3.5 kHz near Nyquist.
  double ic1 = 0, ic2 = 0;
  const double k = 1 / 1.8;
  for (int i = 0; i < n; ++i) {
    const double u = double(i) / n;
    // The cutoff rises exponentially from 250 Hz at u = 0 towards 3500 Hz at u = 1, equal musical
    // steps in equal times. It moves with every sample, so the coefficients below are recomputed
    // each time.
    const double g = std::tan(std::numbers::pi * 250 * std::pow(14.0, u) / rate);
    const double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
    const double in = noise.Next();
    const double v3 = in - ic2;
    const double band = a1 * ic1 + a2 * v3;
    const double low = ic2 + a2 * ic1 + a3 * v3;
    // The integrator states are updated only after band and low have been computed from the old
    // ones.
    ic1 = 2 * band - ic1;
    ic2 = 2 * low - ic2;
    const double high = in - k * band - low;
    x[size_t(i)] = (band + 0.2 * high) * std::pow(u, 2.5);
  }
  // The swell is loudest at its end, so this short fade of 33 samples is what stops it from
  // clicking into the silent loop.
  FadeEnd(x, 0.004, rate);
  return OneShot("swell", 40, x);
}

SampleData MakeBass() {
  // Saw plus a quarter pulse through a resonant low-pass that closes during the attack.
  constexpr int kPeriod = 64, kAttack = 1024, kLoop = 2048;
  const SineTable sine(kPeriod);
  return Looped("bass", 50, kAttack, kLoop, [&](int i) {
    // u stays at 1 from kAttack on, which freezes cutoff (3.6) and amplitude (0.8). The loop is
    // then periodic, as Looped requires: 2048 bytes are 32 periods of 64.
    const double u = std::min(1.0, double(i) / kAttack);
    const double g = (1 - u) * (1 - u);
    const double cutoff = 3.6 + 12.0 * g;
    double v = 0;
    // Harmonics stop below half the period, 31 for 64 bytes, because higher ones would alias.
    for (int h = 1; h < kPeriod / 2; ++h) {
      const double saw = sine(int64_t(h) * i) / h;
      // A saw minus the same saw delayed by a quarter period is a pulse of quarter width.
      const double pulse = (sine(int64_t(h) * i) - sine(int64_t(h) * (i - kPeriod / 4))) / h;
      v += LowPassGain(h, cutoff, 1.5) * (0.7 * saw + 0.45 * pulse);
    }
    const double amp = (0.8 + 0.2 * g) * std::min(1.0, i / 12.0);
    return std::tanh(1.2 * v * amp);
  });
}

SampleData MakeLead() {
  // A pulse whose width sweeps once per loop, with a saw 13.5 cents above it.
  constexpr int kPeriod = 32, kAttack = 1024, kLoop = 4096;
  const SineTable sine(kLoop);
  constexpr int kCycles = kLoop / kPeriod;  // 128
  return Looped("lead", 42, kAttack, kLoop, [&](int i) {
    // The sweep starts at 0.5, the attack's fixed width, narrows to 0.22 halfway and returns to
    // 0.5 at the loop's end, so neither join has a jump.
    const double width = i < kAttack ? 0.5 : 0.36 + 0.14 * std::cos(kTwoPi * (i - kAttack) / kLoop);
    const double u = std::min(1.0, double(i) / kAttack);
    const double cutoff = 8.5 + 6.0 * (1 - u) * (1 - u);
    const int64_t shift = int64_t(std::lround(width * kLoop));  // width in loop-table steps
    double pulse = 0, saw = 0;
    for (int h = 1; h < kPeriod / 2; ++h) {
      const double gain = LowPassGain(h, cutoff, 1.0) / h;
      const int64_t at = int64_t(h) * kCycles * i;
      pulse += gain * (sine(at) - sine(at - int64_t(h) * shift));
      // The saw makes 129 cycles per loop against the pulse's 128. Both counts are whole, so the
      // beating between them also closes at the loop point.
      saw += gain * sine(int64_t(h) * (kCycles + 1) * i);
    }
    return (0.8 * pulse + 0.45 * saw) * std::min(1.0, i / 8.0);
  });
}

SampleData MakePad(bool minor) {
  // Root, third, fifth and octave as three slightly detuned saws each, over a soft sub octave.
  // 8192 bytes hold whole cycles of every saw, so the loop is seamless.
  constexpr int kAttack = 4096, kLoop = 8192;
  const SineTable sine(kLoop);
  struct Voice {
    int cycles;
    double weight;
    int spread;
  };
  // Cycles are counted per 8192-byte loop, so 256 is the 32-byte period of the root and 128 the
  // octave below. The thirds are the nearest fit in whole cycles: 304 / 256 = 1.1875 and 323 / 256
  // = 1.262.
  const std::vector<Voice> voices = {
      {128, 0.55, 0}, {256, 1.0, 1}, {minor ? 304 : 323, 0.8, 1}, {384, 0.8, 1}, {512, 0.45, 2}};
  struct Partial {
    int cycles;
    int harmonic;
    double amp;
    int64_t phase;
  };
  std::vector<Partial> partials;
  Noise noise(minor ? 0xA11A : 0xB22B);
  for (const Voice& v : voices) {
    const int detunes = v.spread == 0 ? 1 : 3;
    for (int d = 0; d < detunes; ++d) {
      // Detuning by whole cycles keeps the loop closed: the root becomes 255, 256 and 257. The
      // octave uses a spread of 2 to stay in proportion.
      const int k = v.cycles + (detunes == 1 ? 0 : (d - 1) * v.spread);
      // Keeps k * h below 4096 cycles, half the sample rate. For k = 255 that allows 16 harmonics,
      // the highest at 4080.
      const int harmonics = v.spread == 0 ? 3 : (kLoop / 2 - 1) / k;
      for (int h = 1; h <= harmonics; ++h) {
        // Scattered start phases keep the partials from peaking together, since one tall peak
        // would make Quantize scale the whole pad down.
        const int64_t phase = int64_t((noise.Next() + 1) * 0.5 * kLoop);
        partials.push_back({k * h, h, v.weight / detunes / h, phase});
      }
    }
  }
  return Looped(minor ? "pad minor" : "pad major", 40, kAttack, kLoop, [&](int i) {
    const double env = i < kAttack ? 0.5 - 0.5 * std::cos(std::numbers::pi * i / kAttack) : 1.0;
    // Cutoff in cycles per loop, swinging between 975 and 1625 once per loop, so it too repeats
    // exactly.
    const double cutoff = 1300 * (1 + 0.25 * sine(i + kLoop / 4));
    double v = 0;
    for (const Partial& p : partials) {
      const double r = p.cycles / cutoff;
      v += p.amp * sine(int64_t(p.cycles) * i + p.phase) / std::sqrt(1 + r * r * r * r);
    }
    return v * env;
  });
}

SampleData MakeBell() {
  constexpr int kPeriod = 32;
  const double rate = kRateC2;
  std::vector<double> x(size_t(EvenCount(1.3, rate)));
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    // The angle comes from the index within the period, which keeps it exact through the whole
    // sound. At i = 0 every sine is zero, so no attack ramp is needed.
    const double theta = kTwoPi * double(i % kPeriod) / kPeriod;
    const double e1 = std::exp(-t / 0.5), e2 = std::exp(-t / 0.12), e3 = std::exp(-t / 0.035);
    // The modulation depth decays faster than the tone, so the bell starts bright and ends almost
    // as a pure sine; the third-harmonic strike is gone soonest.
    x[i] = e1 * std::sin(theta + 1.5 * e2 * std::sin(theta)) + 0.2 * e1 * std::sin(2 * theta) +
           0.35 * e3 * std::sin(3 * theta + 0.8 * e3 * std::sin(theta));
  }
  FadeEnd(x, 0.06, rate);
  return OneShot("bell", 40, x);
}

SampleData MakeChip() {
  // Band-limited quarter pulse with a short decay.
  constexpr int kPeriod = 32;
  const double rate = kRateC2;
  const SineTable sine(kPeriod);
  std::vector<double> x(size_t(EvenCount(0.2, rate)));
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    double v = 0;
    for (int h = 1; h < kPeriod / 2; ++h)
      v += (sine(int64_t(h) * int64_t(i)) - sine(int64_t(h) * (int64_t(i) - kPeriod / 4))) / h;
    // Holds full level for 20 ms, then decays from exactly 1, so the two parts meet without a
    // step.
    const double env = t < 0.02 ? 1.0 : std::exp(-(t - 0.02) / 0.06);
    // The pulse is not zero at i = 0, so an 8-sample ramp removes the click at the start.
    x[i] = v * env * std::min(1.0, double(i) / 8.0);
  }
  FadeEnd(x, 0.01, rate);
  return OneShot("chip", 28, x);
}

}  // namespace compose
