#include "video/toolkit.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/heap.hpp"
#include "platform/ports.hpp"
#include "video/video_state.hpp"

void AllocBackBuffer() { BackBuffer = pc::GetMem(PictureBytes); }

void FreeBackBuffer() { pc::FreeMem(BackBuffer, PictureBytes); }

void CopyScreen(pc::FarPtr source, pc::FarPtr dest) {
  // 32000 words in ascending order: a forward byte move has the same effect.
  pc::Move(source, dest, PictureBytes);
}

void SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::outb(0x3C8, index);
  pc::outb(0x3C9, red);
  pc::outb(0x3C9, green);
  pc::outb(0x3C9, blue);
}

void GetDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  pc::outb(0x3C7, index);
  red = pc::inb(0x3C9);
  green = pc::inb(0x3C9);
  blue = pc::inb(0x3C9);
}

void WaitRetrace() {
  pc::inbUntil(0x3DA, 0x08, 0x00);
  pc::inbUntil(0x3DA, 0x08, 0x08);
}

namespace {

// One sprite row that does not wrap the segment, written as a select so that it runs as a
// vector blend; the per-pixel test is still only the transparent byte.
#if defined(__GNUC__) && !defined(__clang__)
#define VECTORIZE __attribute__((optimize("tree-vectorize")))
#else
#define VECTORIZE
#endif

VECTORIZE void BlitRow(std::uint8_t* __restrict out, const std::uint8_t* __restrict sprite, int width,
                       std::uint8_t colourOffset) {
  for (int col = 0; col < width; ++col)
    out[col] = sprite[col] != 0 ? static_cast<std::uint8_t>(sprite[col] + colourOffset) : out[col];
}

}  // namespace

void BlitSprite(pc::FarPtr dest, std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height,
                const std::uint8_t* sprite, std::uint8_t colourOffset) {
  std::uint8_t* const out = pc::HostPtr(dest);
  // The offset is 16-bit arithmetic: a position off the picture wraps within the 64 KiB segment.
  std::uint16_t d = static_cast<std::uint16_t>(y * 320 + x);
  for (int row = 0; row < height; ++row, sprite += width, d = static_cast<std::uint16_t>(d + 320)) {
    if (d + width <= 0x10000u) {
      BlitRow(out + d, sprite, width, colourOffset);
    } else {
      for (int col = 0; col < width; ++col)
        if (sprite[col] != 0)
          out[static_cast<std::uint16_t>(d + col)] = static_cast<std::uint8_t>(sprite[col] + colourOffset);
    }
  }
}

namespace {

// Sixteen picture bytes with the sprite's non-zero bytes put over them.
inline void BlendRow16(std::uint8_t* out, const std::uint8_t* row) {
#if defined(__SSE2__)
  const __m128i sprite = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  const __m128i picture = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  const __m128i clear = _mm_cmpeq_epi8(sprite, _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_and_si128(clear, picture), sprite));
#else
  for (int half = 0; half < 16; half += 8) {
    std::uint64_t sprite, picture;
    std::memcpy(&sprite, row + half, 8);
    std::memcpy(&picture, out + half, 8);
    // The top bit of each byte set where the sprite's byte is not zero, then the whole byte.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t lit = (((sprite & kLow7) + kLow7) | sprite) & ~kLow7;
    const std::uint64_t mask = (lit >> 7) * 0xFF;
    picture = (picture & ~mask) | sprite;
    std::memcpy(out + half, &picture, 8);
  }
#endif
}

}  // namespace

void BlitSpriteRows16(pc::FarPtr dest, std::int16_t x, std::int16_t y, std::uint8_t height,
                      const std::uint8_t (*rows)[16]) {
  std::uint8_t* const out = pc::HostPtr(dest);
  std::uint16_t d = static_cast<std::uint16_t>(y * 320 + x);
  if (height == 0) return;
  if (d + (height - 1) * 320 + 16 <= 0x10000) {
    // No row reaches the end of the segment: the usual case. The bytes past the sprite's width
    // are zero, so the blend leaves the picture there as it was.
    std::uint8_t* at = out + d;
    for (int row = 0; row < height; ++row, at += 320) BlendRow16(at, rows[row]);
    return;
  }
  for (int row = 0; row < height; ++row, d = static_cast<std::uint16_t>(d + 320))
    for (int col = 0; col < 16; ++col)
      if (rows[row][col] != 0) out[static_cast<std::uint16_t>(d + col)] = rows[row][col];
}

void FadeIn(const std::uint8_t* targetPalette) {
  for (int step = 1; step <= 64; ++step) {
    WaitRetrace();
    for (int index = 0; index < 256; ++index) {
      std::uint8_t rgb[3];
      GetDacEntry(static_cast<std::uint8_t>(index), rgb[0], rgb[1], rgb[2]);
      for (int c = 0; c < 3; ++c)
        if (targetPalette[index * 3 + c] > rgb[c]) ++rgb[c];
      SetDacEntry(static_cast<std::uint8_t>(index), rgb[0], rgb[1], rgb[2]);
    }
  }
}

void FadeOut() {
  for (int step = 1; step <= 64; ++step) {
    WaitRetrace();
    for (int index = 0; index < 256; ++index) {
      std::uint8_t rgb[3];
      GetDacEntry(static_cast<std::uint8_t>(index), rgb[0], rgb[1], rgb[2]);
      for (auto& c : rgb)
        if (c > 0) --c;
      SetDacEntry(static_cast<std::uint8_t>(index), rgb[0], rgb[1], rgb[2]);
    }
  }
}
