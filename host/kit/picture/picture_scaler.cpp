#include "host/kit/picture/picture_scaler.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

#if defined(__SSE2__)
namespace {

// Four pixels between x and y, byte by byte in 16-bit lanes: 255 * wa + 255 * wb is at most 65280.
inline __m128i Blend4(__m128i x, __m128i y, __m128i va, __m128i vb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), va), _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), vb));
  const __m128i hi =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), va), _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), vb));
  return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}

}  // namespace
#endif

void BlendRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out, int n, std::uint32_t w) {
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
  auto* po = reinterpret_cast<std::uint8_t*>(out);
  const auto wb = static_cast<std::uint16_t>(w), wa = static_cast<std::uint16_t>(256 - w);
  int i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(static_cast<short>(wa)), vb = _mm_set1_epi16(static_cast<short>(wb));
  for (; i + 16 <= 4 * n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(po + i),
                     Blend4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + i)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + i)), va, vb));
#endif
  for (; i < 4 * n; ++i) po[i] = static_cast<std::uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
}

namespace {

// Whether n bytes are the same, eight at a time: a block is a word or a few.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// n pixels into a target that another process reads (the X server's copy of the window's
// memory) and we do not: the stores go past the caches, so that the lines it last read are not
// fetched back first. The caller fences before handing the target over.
void PutPixels(std::uint32_t* out, const std::uint32_t* in, int n) {
#if defined(__SSE2__)
  int i = 0;
  for (; i < n && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0; ++i) out[i] = in[i];
  for (; i + 4 <= n; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
  for (; i < n; ++i) out[i] = in[i];
#else
  std::memcpy(out, in, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
#endif
}

// BlendRow's n pixels stored as PutPixels stores them, in one pass.
void PutBlend(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, int n, std::uint32_t w) {
#if defined(__SSE2__)
  int i = 0;
  while (i < n && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0) ++i;
  if (i > 0) BlendRow(a, b, out, i, w);
  const __m128i va = _mm_set1_epi16(static_cast<short>(256 - w)), vb = _mm_set1_epi16(static_cast<short>(w));
  for (; i + 4 <= n; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                     Blend4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), va, vb));
  if (i < n) BlendRow(a + i, b + i, out + i, n - i, w);
#else
  BlendRow(a, b, out, n, w);
#endif
}

// The first block from `from` on whose bit is `set` in `bits` (`blocks` if none).
template <bool set>
inline int NextBlock(const std::uint64_t* bits, int from, int blocks) {
  if (from >= blocks) return blocks;
  int w = from >> 6;
  const auto at = [&](int i) { return set ? bits[i] : ~bits[i]; };
  std::uint64_t word = at(w) & (~std::uint64_t{0} << (from & 63));
  const int words = (blocks + 63) >> 6;
  while (word == 0) {
    if (++w == words) return blocks;
    word = at(w);
  }
  return std::min(blocks, 64 * w + std::countr_zero(word));
}

// Each run of set bits, runs apart by at most `gap` clear blocks taken as one: emit(first, last).
// A run is found a word at a time, not a bit at a time.
template <class Emit>
void ForEachRun(const std::uint64_t* bits, int blocks, int gap, Emit emit) {
  for (int b = NextBlock<true>(bits, 0, blocks); b < blocks;) {
    int end = NextBlock<false>(bits, b, blocks), next = NextBlock<true>(bits, end, blocks);
    while (next < blocks && next - end <= gap) {
      end = NextBlock<false>(bits, next, blocks);
      next = NextBlock<true>(bits, end, blocks);
    }
    emit(b, end - 1);
    b = next;
  }
}

}  // namespace

void PictureScaler::prepare(int sourceW, int sourceH, int targetW, int targetH) {
  if (sourceW == sourceW_ && sourceH == sourceH_ && targetW == targetW_ && targetH == targetH_) return;
  sourceW_ = sourceW;
  sourceH_ = sourceH;
  targetW_ = targetW;
  targetH_ = targetH;
  columns_ = SharpTaps(sourceW, targetW);
  rows_ = SharpTaps(sourceH, targetH);
  repeat_ = targetW % sourceW == 0 ? targetW / sourceW : 0;
  widened_.resize(2 * static_cast<std::size_t>(targetW));
  // The target columns that each block of source columns reaches.
  const int blocks = (sourceW + kBlock - 1) / kBlock;
  blockFirst_.assign(static_cast<std::size_t>(blocks), targetW);
  blockEnd_.assign(static_cast<std::size_t>(blocks), 0);
  words_ = (blocks + 63) / 64;
  for (int x = 0; x < targetW; ++x) {
    for (int src : {columns_[static_cast<std::size_t>(x)].a, columns_[static_cast<std::size_t>(x)].b}) {
      const auto b = static_cast<std::size_t>(src / kBlock);
      blockFirst_[b] = std::min(blockFirst_[b], x);
      blockEnd_[b] = std::max(blockEnd_[b], x + 1);
    }
  }
  previous_.clear();
}

namespace {

template <int K>
void Repeat(const std::uint32_t* in, std::uint32_t* out, int n) {
  int i = 0;
#if defined(__SSE2__)
  // Four pixels at a time, spread over K vectors by shuffles.
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    auto* o = reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(i) * K);
    if constexpr (K == 2) {
      _mm_storeu_si128(o, _mm_unpacklo_epi32(v, v));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(v, v));
    } else if constexpr (K == 3) {
      _mm_storeu_si128(o, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
      _mm_storeu_si128(o + 1, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
      _mm_storeu_si128(o + 2, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    } else if constexpr (K == 4) {
      _mm_storeu_si128(o, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
      _mm_storeu_si128(o + 1, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
      _mm_storeu_si128(o + 2, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
      _mm_storeu_si128(o + 3, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
    } else {
      break;
    }
  }
#endif
  for (; i < n; ++i)
    for (int j = 0; j < K; ++j) out[i * K + j] = in[i];
}

}  // namespace

template <class Pixel>
void PictureScaler::widen(Pixel pixel, std::uint32_t* out, int fromX, int toX) {
  if (repeat_ > 0 && fromX % repeat_ == 0 && toX % repeat_ == 0) {
    const int from = fromX / repeat_, n = (toX - fromX) / repeat_;
    std::uint32_t row[64];  // a part at a time, then repeated
    for (int done = 0; done < n;) {
      const int part = std::min(n - done, static_cast<int>(std::size(row)));
      for (int i = 0; i < part; ++i) row[i] = pixel(from + done + i);
      std::uint32_t* at = out + static_cast<std::ptrdiff_t>(from + done) * repeat_;
      switch (repeat_) {
        case 1: std::memcpy(at, row, static_cast<std::size_t>(part) * sizeof(std::uint32_t)); break;
        case 2: Repeat<2>(row, at, part); break;
        case 3: Repeat<3>(row, at, part); break;
        case 4: Repeat<4>(row, at, part); break;
        case 5: Repeat<5>(row, at, part); break;
        case 6: Repeat<6>(row, at, part); break;
        default:
          for (int i = 0; i < part; ++i) std::fill_n(at + i * repeat_, repeat_, row[i]);
      }
      done += part;
    }
    return;
  }
  for (int x = fromX; x < toX; ++x) {
    const Tap& c = columns_[static_cast<std::size_t>(x)];
    out[x] = c.w == 0 ? pixel(c.a) : Blend(pixel(c.a), pixel(c.b), c.w);
  }
}

void PictureScaler::widen(const SourcePicture& source, int y, std::uint32_t* out, int fromX, int toX) {
  const std::size_t row = static_cast<std::size_t>(y) * source.width;
  if (source.indices) {
    const std::uint8_t* in = source.indices + row;
    const std::uint32_t* palette = source.palette;
    widen([in, palette](int x) { return palette[in[x]]; }, out, fromX, toX);
  } else {
    const std::uint32_t* in = source.rgb + row;
    widen([in](int x) { return in[x]; }, out, fromX, toX);
  }
}

const std::uint32_t* PictureScaler::widenedRow(const SourcePicture& source, int y, const std::uint64_t* want) {
  const int slot = y & 1;
  std::uint32_t* out = widened_.data() + static_cast<std::size_t>(slot) * targetW_;
  std::vector<std::uint64_t>& made = widenedBlocks_[slot];
  const int blocks = static_cast<int>(blockFirst_.size());
  if (widenedY_[slot] != y) {
    widenedY_[slot] = y;
    made.assign(static_cast<std::size_t>(words_), 0);
  }
  if (!want) {
    if (std::all_of(made.begin(), made.end(), [](std::uint64_t m) { return m == ~std::uint64_t{0}; }))
      return out;  // made whole already
    widen(source, y, out, 0, targetW_);
    std::fill(made.begin(), made.end(), ~std::uint64_t{0});
    return out;
  }
  need_.resize(static_cast<std::size_t>(words_));
  for (int w = 0; w < words_; ++w) {
    need_[static_cast<std::size_t>(w)] = want[w] & ~made[static_cast<std::size_t>(w)];
    made[static_cast<std::size_t>(w)] |= want[w];
  }
  ForEachRun(need_.data(), blocks, 0, [&](int first, int last) {
    widen(source, y, out, blockFirst_[static_cast<std::size_t>(first)], blockEnd_[static_cast<std::size_t>(last)]);
  });
  return out;
}

void PictureScaler::scale(const SourcePicture& source, std::uint32_t* target, int targetW, int targetH, int pitch) {
  const int sourceW = source.width, sourceH = source.height;
  if (sourceW <= 0 || sourceH <= 0 || targetW <= 0 || targetH <= 0) return;
  prepare(sourceW, sourceH, targetW, targetH);
  // Each source row once at the target width, as the target rows come to it; the rows of the
  // target then come from one or two of these.
  widenedY_[0] = widenedY_[1] = -1;
  const std::uint32_t *a = nullptr, *b = nullptr;
  int lastA = -1, lastB = -1;
  for (int y = 0; y < targetH; ++y) {
    const Tap& r = rows_[static_cast<std::size_t>(y)];
    if (r.a != lastA || r.b != lastB) {
      lastA = r.a;
      lastB = r.b;
      a = widenedRow(source, r.a, nullptr);
      b = widenedRow(source, r.b, nullptr);
    }
    std::uint32_t* out = target + static_cast<std::size_t>(y) * pitch;
    if (r.w == 0)
      std::memcpy(out, a, static_cast<std::size_t>(targetW) * sizeof(std::uint32_t));
    else
      BlendRow(a, b, out, targetW, r.w);
  }
}

void PictureScaler::scaleChanges(const SourcePicture& source, std::uint32_t* target, int targetW, int targetH,
                                 int pitch, std::vector<Rect>& changed) {
  changed.clear();
  const int sourceW = source.width, sourceH = source.height;
  if (sourceW <= 0 || sourceH <= 0 || targetW <= 0 || targetH <= 0) return;
  prepare(sourceW, sourceH, targetW, targetH);
  const bool indexed = source.indices != nullptr;
  const std::size_t pixelBytes = indexed ? 1 : sizeof(std::uint32_t);
  const std::size_t rowBytes = static_cast<std::size_t>(sourceW) * pixelBytes;
  const auto* bytes = indexed ? source.indices : reinterpret_cast<const std::uint8_t*>(source.rgb);
  const std::size_t count = rowBytes * static_cast<std::size_t>(sourceH);
  const bool samePalette =
      !indexed || (previousPalette_.size() == 256 &&
                   std::memcmp(previousPalette_.data(), source.palette, 256 * sizeof(std::uint32_t)) == 0);
  if (previous_.size() != count || previousIndexed_ != indexed || !samePalette) {
    scale(source, target, targetW, targetH, pitch);
    previous_.assign(bytes, bytes + count);
    previousIndexed_ = indexed;
    if (indexed) previousPalette_.assign(source.palette, source.palette + 256);
    changed.push_back({0, 0, targetW, targetH});
    return;
  }
  // Which blocks of which source rows differ from the last picture; those become the last
  // picture, and the target rows that read them are made again.
  widenedY_[0] = widenedY_[1] = -1;
  const int blocks = static_cast<int>(blockFirst_.size()), words = words_;
  dirty_.assign(static_cast<std::size_t>(sourceH) * words, 0);
  bool any = false;
  for (int y = 0; y < sourceH; ++y) {
    const std::uint8_t* now = bytes + static_cast<std::size_t>(y) * rowBytes;
    std::uint8_t* was = previous_.data() + static_cast<std::size_t>(y) * rowBytes;
    std::uint64_t* d = &dirty_[static_cast<std::size_t>(y) * words];
    std::uint64_t changes = 0;
    if (kBlock * pixelBytes == 8 && rowBytes % 8 == 0) {
      // A block is a word: no branch on what the picture holds.
      for (int w = 0; w < words; ++w) {
        std::uint64_t bits = 0;
        for (int b = 64 * w, end = std::min(blocks, 64 * w + 64); b < end; ++b) {
          std::uint64_t x, v;
          std::memcpy(&x, now + 8 * static_cast<std::size_t>(b), 8);
          std::memcpy(&v, was + 8 * static_cast<std::size_t>(b), 8);
          bits |= static_cast<std::uint64_t>(x != v) << (b & 63);
        }
        d[w] = bits;
        changes |= bits;
      }
    } else {
      for (int b = 0; b < blocks; ++b) {
        const std::size_t x0 = static_cast<std::size_t>(b) * kBlock * pixelBytes;
        const std::size_t n = std::min<std::size_t>(kBlock * pixelBytes, rowBytes - x0);
        if (SameBytes(now + x0, was + x0, n)) continue;
        d[b >> 6] |= std::uint64_t{1} << (b & 63);
        changes = 1;
      }
    }
    if (changes == 0) continue;
    std::memcpy(was, now, rowBytes);
    any = true;
  }
  if (!any) return;
  // Target rows: the changed blocks of the source rows each one reads, as spans of columns,
  // worked out again only where a row reads other source rows than the one before. What the
  // window must send again is gathered in bands of rows, a rectangle per run of changed blocks
  // in the band (gaps of up to 16 source pixels are sent too), which keeps the count small.
  constexpr int kBand = 48;
  constexpr int kGap = 16 / kBlock;
  std::vector<std::pair<int, int>>& spans = spans_;
  std::vector<std::uint64_t>& rowMask = rowMask_;
  std::vector<std::uint64_t>& bandMask = bandMask_;
  rowMask.assign(static_cast<std::size_t>(words), 0);
  bandMask.assign(static_cast<std::size_t>(words), 0);
  spans.clear();
  int lastA = -1, lastB = -1;
  bool lastBlend = false;
  bool inBand = false;  // this row's blocks are in bandMask already
  const std::uint32_t *a = nullptr, *bRow = nullptr;
  int bandStart = 0;
  auto closeBand = [&](int end) {
    ForEachRun(bandMask.data(), blocks, kGap, [&](int first, int last) {
      const int x0 = blockFirst_[static_cast<std::size_t>(first)], x1 = blockEnd_[static_cast<std::size_t>(last)];
      changed.push_back({x0, bandStart, x1 - x0, end - bandStart});
    });
    std::fill(bandMask.begin(), bandMask.end(), 0);
    bandStart = end;
    inBand = false;
  };
  for (int y = 0; y < targetH; ++y) {
    if (y - bandStart == kBand) closeBand(y);
    const Tap& r = rows_[static_cast<std::size_t>(y)];
    if (r.a != lastA || r.b != lastB || (r.w != 0) != lastBlend) {
      lastA = r.a;
      lastB = r.b;
      lastBlend = r.w != 0;
      inBand = false;
      const std::uint64_t* da = &dirty_[static_cast<std::size_t>(r.a) * words];
      const std::uint64_t* db = &dirty_[static_cast<std::size_t>(r.b) * words];
      for (int w = 0; w < words; ++w) rowMask[static_cast<std::size_t>(w)] = da[w] | (lastBlend ? db[w] : 0);
      spans.clear();
      ForEachRun(rowMask.data(), blocks, 0, [&](int first, int last) {
        const int x0 = blockFirst_[static_cast<std::size_t>(first)], x1 = blockEnd_[static_cast<std::size_t>(last)];
        if (!spans.empty() && spans.back().second >= x0)
          spans.back().second = std::max(spans.back().second, x1);
        else
          spans.emplace_back(x0, x1);
      });
      if (!spans.empty()) {
        a = widenedRow(source, r.a, rowMask.data());
        bRow = lastBlend ? widenedRow(source, r.b, rowMask.data()) : a;
      }
    }
    if (spans.empty()) continue;
    if (!inBand) {
      for (int w = 0; w < words; ++w) bandMask[static_cast<std::size_t>(w)] |= rowMask[static_cast<std::size_t>(w)];
      inBand = true;
    }
    std::uint32_t* out = target + static_cast<std::size_t>(y) * pitch;
    for (const auto& [x0, x1] : spans) {
      if (r.w != 0) {
        PutBlend(out + x0, a + x0, bRow + x0, x1 - x0, r.w);
      } else {
        PutPixels(out + x0, a + x0, x1 - x0);
      }
    }
  }
  closeBand(targetH);
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace host
