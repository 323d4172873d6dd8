#include "host/kit/sound/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The filter's cut, as a fraction of the narrower of the two bands, and its window: flat to
// about 0.4 of the input's rate (8.9 kHz at the card's usual 22 kHz) and what lies above half of
// it kept some 70 dB down, well under the card's 8-bit noise.
constexpr double kCut = 0.91;
constexpr double kBeta = 7.0;
// A new table only when the band moves this much: a clock's steering does not make one.
constexpr double kBandChange = 0.01;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; term > 1e-12 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Eight lanes in the compilers' vector extension: two SSE registers or one AVX register natively,
// SIMD128 or plain code in the browser; the same sums in the same order everywhere.
typedef float V8 __attribute__((vector_size(32)));

// (By reference: a vector of eight passed by value would change the calling convention with AVX.)
inline void Load(V8& v, const float* p) { std::memcpy(&v, p, sizeof v); }

inline float Sum(const V8& a) { return ((a[0] + a[4]) + (a[2] + a[6])) + ((a[1] + a[5]) + (a[3] + a[7])); }

// Eight taps `t` of the way from `row` to the next phase's.
inline void Taps(V8& c, const float* row, const float* slope, const V8& t) {
  V8 d;
  Load(c, row);
  Load(d, slope);
  c += t * d;
}

struct Filter {
  const float* table;
  const float* slope;
  int taps;
  std::size_t back;  // taps before the output's time
};

// The outputs from `pos` (fixed point, kFractionBits) while it is before `ready`, as interleaved
// stereo; sides from `monoFrom` on are known to be the same. Returns the frames made.
// (ThreadSanitizer's runtime is not up yet when the loader picks a clone.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
std::size_t Filtered(const Filter& f, const float* left, const float* right, std::size_t monoFrom,
                     std::uint64_t& pos, std::uint64_t step, std::uint64_t ready, float* out) {
  constexpr int kPhaseShift = Resampler::kFractionBits - 8;
  static_assert(Resampler::kPhases == 1 << 8 && kPhaseShift == 32);
  const auto width = static_cast<std::size_t>(f.taps);
  float* o = out;
  for (; pos < ready; pos += step, o += 2) {
    const std::size_t first = static_cast<std::size_t>(pos >> Resampler::kFractionBits) - f.back;
    const auto phase = static_cast<std::size_t>(pos >> kPhaseShift) & (Resampler::kPhases - 1);
    const float t = static_cast<float>(static_cast<std::uint32_t>(pos)) * (1.0f / 4294967296.0f);
    const V8 tt = {t, t, t, t, t, t, t, t};
    const float* row = f.table + phase * width;
    const float* slope = f.slope + phase * width;
    const float* l = left + first;
    const float* r = right + first;
    V8 a = {}, b = {}, c, x;
    if (first >= monoFrom) {
      for (int j = 0; j < f.taps; j += 8) {
        Taps(c, row + j, slope + j, tt);
        Load(x, l + j);
        a += c * x;
      }
      o[0] = o[1] = Sum(a);
    } else {
      for (int j = 0; j < f.taps; j += 8) {
        Taps(c, row + j, slope + j, tt);
        Load(x, l + j);
        a += c * x;
        Load(x, r + j);
        b += c * x;
      }
      o[0] = Sum(a);
      o[1] = Sum(b);
    }
  }
  return static_cast<std::size_t>(o - out) / 2;
}

}  // namespace

Resampler::Resampler() {
  setRatio(1.0);
  reset();
}

void Resampler::design(double band) {
  flush();  // the deferred runs read the history as it is
  band_ = band;
  const int half = static_cast<int>(std::ceil(kHalfTaps / band));
  const int behind = taps_ - ahead_;
  // Taps behind the output's time pad the row to whole vectors of eight.
  taps_ = (2 * half + 7) / 8 * 8;
  ahead_ = half;
  const int back = taps_ - half;
  const double cut = 0.5 * band * kCut;  // cycles per input frame
  const double norm = BesselI0(kBeta);
  const auto width = static_cast<std::size_t>(taps_);
  std::vector<double> rows((kPhases + 1) * width);
  for (int p = 0; p <= kPhases; ++p) {
    double* row = rows.data() + static_cast<std::size_t>(p) * width;
    const double f = static_cast<double>(p) / kPhases;
    double sum = 0.0;
    for (int j = 0; j < taps_; ++j) {
      const double u = f + back - 1 - j;  // the output's time less this tap's
      double h = 0.0;
      if (std::fabs(u) < half) {
        const double x = 2.0 * cut * u;
        const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double w = u / half;
        h = 2.0 * cut * sinc * BesselI0(kBeta * std::sqrt(1.0 - w * w)) / norm;
      }
      row[j] = h;
      sum += h;
    }
    // Each phase passes a steady level exactly, so a level the line rests at stays that level.
    for (int j = 0; j < taps_; ++j) row[j] /= sum;
  }
  auto table = std::make_shared<Table>();
  table->taps = taps_;
  table->table.resize(kPhases * width);
  table->slope.resize(kPhases * width);
  for (std::size_t i = 0; i < kPhases * width; ++i) {
    table->table[i] = static_cast<float>(rows[i]);
    table->slope[i] = static_cast<float>(rows[i + width] - rows[i]);
  }
  table_ = std::move(table);

  // A table that reaches further back needs that much more history (silence, if none was kept).
  const int more = back - behind;
  if (more > 0 && behind > 0) {
    // Silence is the same on both sides, but it comes first: only a history that was all mono
    // stays all mono.
    if (mono_ == history_[0].size()) mono_ += static_cast<std::size_t>(more);
    for (auto& h : history_) h.insert(h.begin(), static_cast<std::size_t>(more), 0.0f);
    pos_ += static_cast<std::uint64_t>(more) << kFractionBits;
  }
}

void Resampler::setRatio(double ratio) {
  if (ratio <= 0) return;
  ratio_ = ratio;
  step_ = static_cast<std::uint64_t>(std::llround(std::ldexp(1.0 / ratio, kFractionBits)));
  const double band = std::min(1.0, ratio);
  if (std::fabs(band - band_) > kBandChange * band_) design(band);
}

void Resampler::reset() {
  flush();
  const auto back = static_cast<std::size_t>(taps_ - ahead_ - 1);
  for (auto& h : history_) h.assign(back, 0.0f);
  pos_ = static_cast<std::uint64_t>(back) << kFractionBits;
  mono_ = back;
}

double Resampler::pendingFrames() const {
  // Whole frames and the fraction apart: exact however long the history, as a deferred one is.
  const auto whole = static_cast<std::uint64_t>(pos_ >> kFractionBits);
  const std::uint64_t fraction = pos_ & ((std::uint64_t{1} << kFractionBits) - 1);
  return (static_cast<double>(static_cast<std::int64_t>(history_[0].size()) - static_cast<std::int64_t>(whole)) -
          std::ldexp(static_cast<double>(fraction), -kFractionBits)) *
         ratio_;
}

void Resampler::process(const float* stereo, std::size_t frames, std::vector<float>& out) {
  for (; frames > kMostFramesAtOnce; frames -= kMostFramesAtOnce, stereo += 2 * kMostFramesAtOnce)
    process(stereo, kMostFramesAtOnce, out);
  if (frames == 0) return;
  const std::size_t at = history_[0].size();
  history_[0].resize(at + frames);
  history_[1].resize(at + frames);
  float* left = history_[0].data() + at;
  float* right = history_[1].data() + at;
  bool same = true;
  for (std::size_t i = 0; i < frames; ++i) {
    left[i] = stereo[2 * i];
    right[i] = stereo[2 * i + 1];
    same = same && left[i] == right[i];
  }
  mono_ = same ? mono_ + frames : 0;
  drain(out);
}

void Resampler::process(const float* left, const float* right, std::size_t frames, std::vector<float>& out) {
  for (; frames > kMostFramesAtOnce; frames -= kMostFramesAtOnce, left += kMostFramesAtOnce, right += kMostFramesAtOnce)
    process(left, right, kMostFramesAtOnce, out);
  if (frames == 0) return;
  history_[0].insert(history_[0].end(), left, left + frames);
  history_[1].insert(history_[1].end(), right, right + frames);
  mono_ = left == right ? mono_ + frames : 0;
  drain(out);
}

void Resampler::deferTo(BatchSink sink) {
  flush();
  sink_ = std::move(sink);
  if (!spares_) spares_ = std::make_shared<Spares>();
}

Resampler::Batch::~Batch() {
  if (!spares) return;
  std::lock_guard lock(spares->mutex);
  // A few in reserve are enough: the batches in flight at once.
  for (auto* h : {&left, &right})
    if (spares->buffers.size() < 32) {
      h->clear();
      spares->buffers.push_back(std::move(*h));
    }
}

void Resampler::flush() {
  if (!batch_) return;
  const std::size_t back = static_cast<std::size_t>(taps_ - ahead_ - 1);
  const std::size_t keep =
      history_[0].size() - std::min<std::size_t>(static_cast<std::size_t>(pos_ >> kFractionBits) - back, history_[0].size());
  // The batch takes the history; what the next output can reach stays, in buffers a batch gave
  // back when there are some.
  batch_->left = std::move(history_[0]);
  batch_->right = std::move(history_[1]);
  batch_->spares = spares_;
  {
    std::lock_guard lock(spares_->mutex);
    for (auto& h : history_) {
      if (spares_->buffers.empty()) break;
      h = std::move(spares_->buffers.back());
      spares_->buffers.pop_back();
    }
  }
  history_[0].assign(batch_->left.end() - static_cast<std::ptrdiff_t>(keep), batch_->left.end());
  history_[1].assign(batch_->right.end() - static_cast<std::ptrdiff_t>(keep), batch_->right.end());
  pos_ -= static_cast<std::uint64_t>(batch_->left.size() - keep) << kFractionBits;
  mono_ = std::min(mono_, history_[0].size());
  sink_(std::move(batch_));
}

void Resampler::Batch::filter(float* out) const {
  for (const Run& run : runs) {
    const Filter f{run.table->table.data(), run.table->slope.data(), run.table->taps, run.back};
    std::uint64_t pos = run.pos;
    out += 2 * Filtered(f, left.data(), right.data(), run.monoFrom, pos, run.step, run.ready, out);
  }
}

void Resampler::dropHistory() {
  const std::size_t back = static_cast<std::size_t>(taps_ - ahead_ - 1);
  const std::size_t size = history_[0].size();
  // Only what the next output can reach is kept.
  const std::size_t drop = std::min<std::size_t>(static_cast<std::size_t>(pos_ >> kFractionBits) - back, size);
  if (drop > 0) {
    for (auto& h : history_) h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(drop));
    pos_ -= static_cast<std::uint64_t>(drop) << kFractionBits;
    mono_ = std::min(mono_, history_[0].size());
  }
}

void Resampler::drain(std::vector<float>& out) {
  const std::size_t size = history_[0].size();
  const auto width = static_cast<std::size_t>(taps_);
  const std::size_t back = width - static_cast<std::size_t>(ahead_) - 1;  // taps before the output's time
  if (size < width) return;
  // The first output that would need a frame not yet in.
  const std::uint64_t ready = static_cast<std::uint64_t>(size - width + back + 1) << kFractionBits;
  if (sink_) {
    if (pos_ < ready) {
      // The outputs' times as the filter would step them; their frames come later.
      // How many steps reach `ready`: estimated in a double, made exact in integers (a division
      // of 64-bit numbers would take longer than the rest).
      const std::uint64_t span = ready - pos_;
      auto made = static_cast<std::size_t>(std::ceil(static_cast<double>(span) / static_cast<double>(step_)));
      while (made > 0 && static_cast<std::uint64_t>(made - 1) * step_ >= span) --made;
      while (static_cast<std::uint64_t>(made) * step_ < span) ++made;
      if (!batch_) {
        batch_ = std::make_unique<Batch>();
        batch_->runs.reserve(kBatchInput / 32);  // runs of the card's 2 ms and more
      }
      if (batch_->tables.empty() || batch_->tables.back() != table_) batch_->tables.push_back(table_);
      batch_->runs.push_back({table_.get(), back, pos_, step_, ready, size - mono_, made});
      batch_->frames += made;
      made_ += static_cast<std::int64_t>(made);
      pos_ += static_cast<std::uint64_t>(made) * step_;
    }
    if (size >= kBatchInput) flush();
    return;
  }
  if (pos_ < ready) {
    const std::size_t at = out.size();
    out.resize(at + 2 * ((ready - pos_) / step_ + 1));
    const Filter f{table_->table.data(), table_->slope.data(), taps_, back};
    const std::size_t made =
        Filtered(f, history_[0].data(), history_[1].data(), size - mono_, pos_, step_, ready, out.data() + at);
    out.resize(at + 2 * made);
    made_ += static_cast<std::int64_t>(made);
  }
  dropHistory();
}

}  // namespace host
