#include "host/kit/picture/picture_scaler.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

std::vector<std::uint32_t> Scaled(const std::vector<std::uint32_t>& source, int sw, int sh, int tw, int th) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(tw) * th, 0xDEADBEEF);
  host::PictureScaler().scale(source.data(), sw, sh, out.data(), tw, th, tw);
  return out;
}

std::vector<std::uint32_t> Noise(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
  for (auto& v : p) v = random() & 0xFFFFFF;
  return p;
}

TEST(PictureScaler, ExactMultiplesRepeatEachPixel) {
  struct Case {
    int sw, sh, kx, ky;
  };
  const Case cases[] = {{320, 200, 5, 6}, {320, 200, 4, 5}, {320, 200, 3, 4}, {320, 200, 1, 1}, {720, 400, 2, 3}};
  for (const auto& c : cases) {
    const auto source = Noise(c.sw, c.sh, 1);
    const auto out = Scaled(source, c.sw, c.sh, c.sw * c.kx, c.sh * c.ky);
    int wrong = 0;
    for (int y = 0; y < c.sh * c.ky; ++y)
      for (int x = 0; x < c.sw * c.kx; ++x)
        wrong += out[static_cast<std::size_t>(y) * c.sw * c.kx + x] !=
                 source[static_cast<std::size_t>(y / c.ky) * c.sw + x / c.kx];
    EXPECT_EQ(wrong, 0) << c.kx << "x" << c.ky;
  }
}

TEST(PictureScaler, EverySourceLineCoversTheSameShareOfTheTarget) {
  // One white line at a time on black: however the target's lines fall, the white they hold adds
  // up to about target / source lines (within a fifth of a line, where repeating whole lines
  // would be off by up to the fraction itself: 2 or 3 lines for 2.4), and the white stays within
  // the target lines its block touches.
  struct Case {
    int sh, th;
  };
  const Case cases[] = {{200, 960}, {200, 720}, {200, 480}, {400, 960}, {200, 1080}};
  for (const auto& c : cases) {
    for (int line : {0, 1, 57, c.sh / 2, c.sh - 1}) {
      std::vector<std::uint32_t> source(static_cast<std::size_t>(c.sh), 0);
      source[static_cast<std::size_t>(line)] = 0xFFFFFF;
      const auto out = Scaled(source, 1, c.sh, 1, c.th);
      double white = 0;
      int first = c.th, last = -1;
      for (int y = 0; y < c.th; ++y) {
        const double v = (out[static_cast<std::size_t>(y)] & 0xFF) / 255.0;
        white += v;
        if (v > 0) {
          first = std::min(first, y);
          last = std::max(last, y);
        }
      }
      const double share = static_cast<double>(c.th) / c.sh;
      // Edge lines lose what would fall outside the picture.
      if (line > 0 && line < c.sh - 1) {
        EXPECT_NEAR(white, share, 0.2) << c.sh << "->" << c.th << " line " << line;
      }
      EXPECT_LE(last - first + 1, static_cast<int>(share) + 2) << c.sh << "->" << c.th << " line " << line;
      // Away from its edges the line is pure white: blending happens only at block edges.
      if (share >= 3) {
        EXPECT_EQ(out[static_cast<std::size_t>((first + last) / 2)], 0xFFFFFFu);
      }
    }
  }
}

TEST(PictureScaler, BlendsAreBetweenNeighboursOnly) {
  // 320 columns of alternating colours to 1280x960 and 1000x750: each target pixel is one of the
  // two colours of the source pixels around it, or between them.
  const auto source = Noise(320, 200, 2);
  for (auto [tw, th] : {std::pair{1280, 960}, std::pair{1000, 750}}) {
    const auto out = Scaled(source, 320, 200, tw, th);
    int wrong = 0;
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x) {
        const int sx = x * 320 / tw, sy = y * 200 / th;
        const std::uint32_t v = out[static_cast<std::size_t>(y) * tw + x];
        for (int ch = 0; ch < 24; ch += 8) {
          int lo = 255, hi = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int px = std::clamp(sx + dx, 0, 319), py = std::clamp(sy + dy, 0, 199);
              const int s = (source[static_cast<std::size_t>(py) * 320 + px] >> ch) & 0xFF;
              lo = std::min(lo, s);
              hi = std::max(hi, s);
            }
          const int got = (v >> ch) & 0xFF;
          wrong += got < lo || got > hi;
        }
        wrong += (v >> 24) != 0;
      }
    EXPECT_EQ(wrong, 0) << tw << "x" << th;
  }
}

TEST(PictureScaler, ChangesOnlyRedrawWhatChangedAndSayWhere) {
  // A picture that changes in places from frame to frame: the target kept up by scaleChanges is
  // always the full scaling of the frame, and the pixels that differ from the last target lie in
  // the rectangles it reports. The target sits in a larger surface, as the window's picture does
  // between its borders, at an offset and a pitch that put each row at another place in a cache
  // line; nothing around it is written.
  constexpr std::uint32_t kBorder = 0xFE123456;
  struct Case {
    int sw, sh, tw, th;
  };
  const Case cases[] = {{320, 200, 1280, 960}, {320, 200, 960, 720}, {320, 200, 1000, 750}, {720, 400, 1280, 960}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tw) + "x" + std::to_string(c.th));
    std::mt19937 random(3);
    auto frame = Noise(c.sw, c.sh, 4);
    host::PictureScaler changes;
    const int pitch = c.tw + 13, left = 3;
    std::vector<std::uint32_t> surface(static_cast<std::size_t>(pitch) * c.th + left, kBorder);
    std::vector<std::uint32_t> kept(static_cast<std::size_t>(c.tw) * c.th), before;
    std::vector<host::Rect> rects;
    for (int n = 0; n < 12; ++n) {
      if (n > 0) {
        // Some boxes move; one frame stays as it was.
        const int boxes = n == 5 ? 0 : 1 + static_cast<int>(random() % 4);
        for (int b = 0; b < boxes; ++b) {
          const int x0 = static_cast<int>(random() % c.sw), y0 = static_cast<int>(random() % c.sh);
          for (int y = y0; y < std::min(c.sh, y0 + 9); ++y)
            for (int x = x0; x < std::min(c.sw, x0 + 23); ++x)
              frame[static_cast<std::size_t>(y) * c.sw + x] = random() & 0xFFFFFF;
        }
      }
      before = kept;
      changes.scaleChanges(frame.data(), c.sw, c.sh, surface.data() + left, c.tw, c.th, pitch, rects);
      int border = 0;
      for (std::size_t i = 0; i < surface.size(); ++i) {
        const auto at = static_cast<int>(i) - left;
        const int y = at / pitch, x = at % pitch;
        if (at >= 0 && x < c.tw)
          kept[static_cast<std::size_t>(y) * c.tw + x] = surface[i];
        else
          border += surface[i] != kBorder;
      }
      ASSERT_EQ(border, 0) << "frame " << n;
      ASSERT_EQ(kept, Scaled(frame, c.sw, c.sh, c.tw, c.th)) << "frame " << n;
      if (n == 5) {
        EXPECT_TRUE(rects.empty());
      }
      int outside = 0;
      for (int y = 0; y < c.th; ++y)
        for (int x = 0; x < c.tw; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * c.tw + x;
          if (kept[i] == before[i]) continue;
          bool inside = false;
          for (const auto& r : rects) inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
          outside += !inside;
        }
      EXPECT_EQ(outside, 0) << "frame " << n;
      EXPECT_LE(rects.size(), 100u) << "frame " << n;
    }
  }
}

TEST(PictureScaler, PaletteIndicesScaleAsTheColoursTheyStandFor) {
  // Mode 13h as video memory holds it, scaled straight and through its changes, is its colours
  // scaled; a new palette changes every pixel at once.
  std::mt19937 random(5);
  std::vector<std::uint8_t> original(64000);
  for (auto& i : original) i = static_cast<std::uint8_t>(random());
  std::vector<std::uint32_t> originalPalette(256);
  for (auto& c : originalPalette) c = random() & 0xFFFFFF;
  std::vector<std::uint8_t> indices;
  std::vector<std::uint32_t> palette;
  auto coloured = [&] {
    std::vector<std::uint32_t> rgb(64000);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = palette[indices[i]];
    return rgb;
  };
  // The window's sizes on a 1920x1200 and a 1920x1080 desktop, and one in between.
  for (const auto& [w, h] : {std::pair{1280, 960}, std::pair{960, 720}, std::pair{1000, 750}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    indices = original;
    palette = originalPalette;
    host::PictureScaler changes;
    std::vector<std::uint32_t> kept(static_cast<std::size_t>(w) * h);
    std::vector<host::Rect> rects;
    for (int n = 0; n < 4; ++n) {
      if (n == 1)
        for (int i = 5000; i < 5300; ++i) indices[static_cast<std::size_t>(i)] ^= 0x55;
      if (n == 2) palette[7] ^= 0x808080;
      const host::SourcePicture source{nullptr, indices.data(), palette.data(), 320, 200};
      changes.scaleChanges(source, kept.data(), w, h, w, rects);
      ASSERT_EQ(kept, Scaled(coloured(), 320, 200, w, h)) << "step " << n;
      std::vector<std::uint32_t> straight(static_cast<std::size_t>(w) * h);
      host::PictureScaler().scale(source, straight.data(), w, h, w);
      EXPECT_EQ(straight, kept) << "step " << n;
      if (n == 1) {
        ASSERT_FALSE(rects.empty());
        EXPECT_LT(rects.front().h, h);  // a few rows, not the whole picture
      }
      if (n == 2) {
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects.front(), (host::Rect{0, 0, w, h}));
      }
      if (n == 3) {
        EXPECT_TRUE(rects.empty());
      }
    }
  }
}

}  // namespace
