#include "video/toolkit.hpp"

#include "platform/heap.hpp"
#include "platform/ports.hpp"

pc::FarPtr BackBuffer;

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
  while (pc::inb(0x3DA) & 0x08) {
  }
  while (!(pc::inb(0x3DA) & 0x08)) {
  }
}

void BlitSprite(pc::FarPtr dest, std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height,
                const std::uint8_t* sprite, std::uint8_t colourOffset) {
  std::uint8_t* out = pc::HostPtr(dest);
  // The offset is 16-bit arithmetic: a negative position wraps within the 64 KiB segment.
  std::uint16_t d = static_cast<std::uint16_t>(y * 320 + x);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const std::uint8_t p = *sprite++;
      if (p != 0) out[d] = static_cast<std::uint8_t>(p + colourOffset);
      ++d;
    }
    d = static_cast<std::uint16_t>(d + (320 - width));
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
