#include "video/toolkit.hpp"

#include <cstring>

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

// n bytes as two fixed-size moves that overlap in the middle, so that a run of any length up to
// 16 is a handful of stores with no loop and no read of the picture.
inline void CopyRun(std::uint8_t* out, const std::uint8_t* from, int n) {
  if (n >= 8) {
    for (; n > 16; n -= 8, out += 8, from += 8) std::memcpy(out, from, 8);
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else if (n >= 2) {
    std::uint16_t head, tail;
    std::memcpy(&head, from, 2);
    std::memcpy(&tail, from + n - 2, 2);
    std::memcpy(out, &head, 2);
    std::memcpy(out + n - 2, &tail, 2);
  } else if (n == 1) {
    *out = *from;
  }
}

}  // namespace

void BlitSpriteRuns(pc::FarPtr dest, std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height,
                    const std::uint8_t* sprite, const SpriteRun* runs) {
  std::uint8_t* const out = pc::HostPtr(dest);
  std::uint16_t d = static_cast<std::uint16_t>(y * 320 + x);
  if (d + (height - 1) * 320 + width <= 0x10000) {
    // No row reaches the end of the segment: the usual case, without the test per row.
    std::uint8_t* at = out + d;
    for (int row = 0; row < height; ++row, sprite += width, at += 320)
      CopyRun(at + runs[row].first, sprite + runs[row].first, runs[row].length);
    return;
  }
  for (int row = 0; row < height; ++row, sprite += width, d = static_cast<std::uint16_t>(d + 320)) {
    const SpriteRun run = runs[row];
    if (d + run.first + run.length <= 0x10000) {
      CopyRun(out + d + run.first, sprite + run.first, run.length);
    } else {
      for (int col = run.first; col < run.first + run.length; ++col) out[static_cast<std::uint16_t>(d + col)] = sprite[col];
    }
  }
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
