#include "host/kit/picture/picture_scaler.hpp"

#include <algorithm>
#include <cstring>

namespace host {

void BlendRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out, int n, std::uint32_t w) {
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
  auto* po = reinterpret_cast<std::uint8_t*>(out);
  const auto wb = static_cast<std::uint16_t>(w), wa = static_cast<std::uint16_t>(256 - w);
  for (int i = 0; i < 4 * n; ++i) po[i] = static_cast<std::uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
}

void PictureScaler::prepare(int sourceW, int sourceH, int targetW, int targetH) {
  if (sourceW == sourceW_ && sourceH == sourceH_ && targetW == targetW_ && targetH == targetH_) return;
  sourceW_ = sourceW;
  sourceH_ = sourceH;
  targetW_ = targetW;
  targetH_ = targetH;
  columns_ = SharpTaps(sourceW, targetW);
  rows_ = SharpTaps(sourceH, targetH);
  repeat_ = targetW % sourceW == 0 ? targetW / sourceW : 0;
  widened_.resize(static_cast<std::size_t>(sourceH) * targetW);
  // The target columns that each block of source columns reaches.
  const int blocks = (sourceW + kBlock - 1) / kBlock;
  blockFirst_.assign(static_cast<std::size_t>(blocks), targetW);
  blockEnd_.assign(static_cast<std::size_t>(blocks), 0);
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
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < K; ++j) out[i * K + j] = in[i];
}

}  // namespace

template <class Pixel>
void PictureScaler::widen(Pixel pixel, int y, int fromX, int toX) {
  std::uint32_t* out = widened_.data() + static_cast<std::size_t>(y) * targetW_;
  if (repeat_ > 0 && fromX % repeat_ == 0 && toX % repeat_ == 0) {
    const int from = fromX / repeat_, n = (toX - fromX) / repeat_;
    std::uint32_t row[kBlock * 4];  // a block's worth at a time, then repeated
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

void PictureScaler::widen(const SourcePicture& source, int y, int fromX, int toX) {
  const std::size_t row = static_cast<std::size_t>(y) * source.width;
  if (source.indices) {
    const std::uint8_t* in = source.indices + row;
    const std::uint32_t* palette = source.palette;
    widen([in, palette](int x) { return palette[in[x]]; }, y, fromX, toX);
  } else {
    const std::uint32_t* in = source.rgb + row;
    widen([in](int x) { return in[x]; }, y, fromX, toX);
  }
}

void PictureScaler::scale(const SourcePicture& source, std::uint32_t* target, int targetW, int targetH, int pitch) {
  const int sourceW = source.width, sourceH = source.height;
  if (sourceW <= 0 || sourceH <= 0 || targetW <= 0 || targetH <= 0) return;
  prepare(sourceW, sourceH, targetW, targetH);
  // Each source row once at the target width; the rows of the target then come from one or two
  // of these.
  std::vector<bool> used(static_cast<std::size_t>(sourceH), false);
  for (const Tap& r : rows_) used[static_cast<std::size_t>(r.a)] = used[static_cast<std::size_t>(r.b)] = true;
  for (int y = 0; y < sourceH; ++y)
    if (used[static_cast<std::size_t>(y)]) widen(source, y, 0, targetW);
  for (int y = 0; y < targetH; ++y) {
    const Tap& r = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* out = target + static_cast<std::size_t>(y) * pitch;
    const std::uint32_t* a = widened_.data() + static_cast<std::size_t>(r.a) * targetW;
    if (r.w == 0) {
      std::memcpy(out, a, static_cast<std::size_t>(targetW) * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* b = widened_.data() + static_cast<std::size_t>(r.b) * targetW;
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
  // Which blocks of which source rows differ from the last picture; those widen again and
  // become the last picture.
  const int blocks = static_cast<int>(blockFirst_.size());
  dirty_.assign(static_cast<std::size_t>(sourceH) * blocks, 0);
  bool any = false;
  for (int y = 0; y < sourceH; ++y) {
    const std::uint8_t* now = bytes + static_cast<std::size_t>(y) * rowBytes;
    std::uint8_t* was = previous_.data() + static_cast<std::size_t>(y) * rowBytes;
    if (std::memcmp(now, was, rowBytes) == 0) continue;
    for (int b = 0; b < blocks; ++b) {
      const std::size_t x0 = static_cast<std::size_t>(b) * kBlock * pixelBytes;
      const std::size_t n = std::min<std::size_t>(kBlock * pixelBytes, rowBytes - x0);
      if (std::memcmp(now + x0, was + x0, n) == 0) continue;
      std::memcpy(was + x0, now + x0, n);
      dirty_[static_cast<std::size_t>(y) * blocks + b] = 1;
      widen(source, y, blockFirst_[static_cast<std::size_t>(b)], blockEnd_[static_cast<std::size_t>(b)]);
      any = true;
    }
  }
  if (!any) return;
  // Target rows: the changed blocks of the source rows each one reads, as spans of columns.
  // What the window must send again is gathered in bands of rows, a rectangle per run of
  // changed blocks in the band (a gap of one block is sent too), which keeps the count small.
  constexpr int kBand = 48;
  std::vector<std::pair<int, int>>& spans = spans_;
  std::vector<std::uint8_t>& rowMask = rowMask_;
  std::vector<std::uint8_t>& bandMask = bandMask_;
  rowMask.assign(static_cast<std::size_t>(blocks), 0);
  bandMask.assign(static_cast<std::size_t>(blocks), 0);
  spans.clear();
  int lastA = -1, lastB = -1;
  bool lastBlend = false;
  int bandStart = 0;
  auto closeBand = [&](int end) {
    for (int b = 0; b < blocks;) {
      if (!bandMask[static_cast<std::size_t>(b)]) {
        ++b;
        continue;
      }
      int e = b + 1;
      while (e < blocks &&
             (bandMask[static_cast<std::size_t>(e)] || (e + 1 < blocks && bandMask[static_cast<std::size_t>(e + 1)])))
        ++e;
      const int x0 = blockFirst_[static_cast<std::size_t>(b)], x1 = blockEnd_[static_cast<std::size_t>(e - 1)];
      changed.push_back({x0, bandStart, x1 - x0, end - bandStart});
      b = e;
    }
    std::fill(bandMask.begin(), bandMask.end(), 0);
    bandStart = end;
  };
  for (int y = 0; y < targetH; ++y) {
    if (y - bandStart == kBand) closeBand(y);
    const Tap& r = rows_[static_cast<std::size_t>(y)];
    if (r.a != lastA || r.b != lastB || (r.w != 0) != lastBlend) {
      lastA = r.a;
      lastB = r.b;
      lastBlend = r.w != 0;
      const std::uint8_t* da = &dirty_[static_cast<std::size_t>(r.a) * blocks];
      const std::uint8_t* db = &dirty_[static_cast<std::size_t>(r.b) * blocks];
      spans.clear();
      for (int b = 0; b < blocks; ++b) {
        rowMask[static_cast<std::size_t>(b)] = da[b] | (lastBlend ? db[b] : 0);
        if (!rowMask[static_cast<std::size_t>(b)]) continue;
        const int x0 = blockFirst_[static_cast<std::size_t>(b)], x1 = blockEnd_[static_cast<std::size_t>(b)];
        if (!spans.empty() && spans.back().second >= x0)
          spans.back().second = std::max(spans.back().second, x1);
        else
          spans.emplace_back(x0, x1);
      }
    }
    if (spans.empty()) continue;
    for (int b = 0; b < blocks; ++b) bandMask[static_cast<std::size_t>(b)] |= rowMask[static_cast<std::size_t>(b)];
    std::uint32_t* out = target + static_cast<std::size_t>(y) * pitch;
    const std::uint32_t* a = widened_.data() + static_cast<std::size_t>(r.a) * targetW;
    const std::uint32_t* bRow = widened_.data() + static_cast<std::size_t>(r.b) * targetW;
    for (const auto& [x0, x1] : spans) {
      if (r.w != 0)
        BlendRow(a + x0, bRow + x0, out + x0, x1 - x0, r.w);
      else
        std::memcpy(out + x0, a + x0, static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t));
    }
  }
  closeBand(targetH);
}

}  // namespace host
