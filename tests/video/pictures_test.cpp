// The embedded title and background pictures: their palettes and pixels against the rules the
// show and the scene rely on, their agreement with the PNGs in assets/, and LoadPictureDac.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/programs.hpp"
#include "video/pictures.hpp"
#include "video/toolkit.hpp"

namespace {

struct PictureCase {
  const char* name;
  const std::uint8_t* data;
  int lastPixelIndex;  // pixels use entries 0..lastPixelIndex
};

const PictureCase kPictures[] = {
    {"title", TitlePicture, 181},
    {"background", BackgroundPicture, 85},
};

// Three bytes an entry: entry 235 is bytes 705 to 707. They are widened to int, so failures print
// numbers rather than characters.
std::array<int, 3> Entry(const std::uint8_t* picture, int index) {
  const std::uint8_t* p = PicturePalette(picture) + 3 * index;
  return {p[0], p[1], p[2]};
}

// Rows of 320 bytes from the top: x 73, y 53 is byte 53 * 320 + 73 = 17033.
int Pixel(const std::uint8_t* picture, int x, int y) { return PicturePixels(picture)[y * 320 + x]; }

// 63 is the highest value of a 6-bit DAC component.
constexpr std::array<int, 3> kBlack{0, 0, 0}, kWhite{63, 63, 63};

class EveryPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(EveryPicture, PaletteHoldsSixBitValuesWithBlackFirstAndWhiteFrom235) {
  const PictureCase& c = GetParam();
  // An assertion that stops at the first bad byte, so a damaged palette does not print hundreds of
  // failures.
  for (std::uint32_t i = 0; i < PaletteBytes; ++i) ASSERT_LE(c.data[i], 63) << "palette byte " << i;
  EXPECT_EQ(Entry(c.data, 0), kBlack);
  for (int i = 235; i <= 255; ++i) EXPECT_EQ(Entry(c.data, i), kWhite) << "entry " << i;
}

TEST_P(EveryPicture, PixelsStayWithinTheirEntries) {
  const PictureCase& c = GetParam();
  const std::uint8_t* pixels = PicturePixels(c.data);
  const int highest = *std::max_element(pixels, pixels + PicturePixelBytes);
  EXPECT_LE(highest, c.lastPixelIndex);
  // A picture of one colour would satisfy the range trivially; both are shaded.
  std::array<bool, 256> used{};
  for (std::uint32_t i = 0; i < PicturePixelBytes; ++i) used[pixels[i]] = true;
  // Counts distinct entries, so at least 41 must occur.
  EXPECT_GT(std::count(used.begin(), used.end(), true), 40);
}

// The committed PNG: its PLTE and indices must be exactly the embedded bytes.
TEST_P(EveryPicture, EmbeddedBytesAreTheCommittedPngExactly) {
  const PictureCase& c = GetParam();
  const testing_pc::PngPicture png = testing_pc::ReadPng(testing_pc::AssetsDir() / (std::string(c.name) + ".png"));
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  EXPECT_TRUE(png.indexed);
  EXPECT_EQ(png.bitDepth, 8);
  // Stops here when ReadPng returned an empty picture; the loop below would index past its
  // palette.
  ASSERT_EQ(png.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    const std::array<int, 3> v = Entry(c.data, i);
    // The stored 8-bit components. A 6-bit 63 must appear as 252 | 3 = 255, and 32 as 128 | 2 =
    // 130, which shifts back to 32.
    const std::array<int, 3> v8{png.palette[i][0], png.palette[i][1], png.palette[i][2]};
    for (int k = 0; k < 3; ++k) {
      // Widened so that a viewer shows 63 as full intensity, and shifting back loses nothing.
      EXPECT_EQ(v8[k], (v[k] << 2) | (v[k] >> 4)) << "entry " << i << " component " << k;
      EXPECT_EQ(v8[k] >> 2, v[k]);
    }
  }
  // The sizes must agree first, since std::equal reads as many embedded pixels as there are
  // indices.
  ASSERT_EQ(png.indices.size(), PicturePixelBytes);
  EXPECT_TRUE(std::equal(png.indices.begin(), png.indices.end(), PicturePixels(c.data)));
}

// Names each instance after its picture, such as
// Pictures/EveryPicture.PixelsStayWithinTheirEntries/title, so names in kPictures must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, EveryPicture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST(TitlePicture, IsBlackOutsideItsBoxAndCentredInIt) {
  // Starting values lie beyond the opposite edges, so the first lit pixel sets all four. With none
  // lit, right stays -1 and left 320, and the assertion after the loops fails.
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // Both ends belong to the box: 172 columns by 92 rows.
      const bool inBox = y >= 53 && y <= 144 && x >= 73 && x <= 244;
      const int p = Pixel(TitlePicture, x, y);
      if (!inBox) {
        ASSERT_EQ(p, 0) << "at " << x << "," << y;
      }
      if (p != 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  ASSERT_GE(right, left) << "the title is empty";
  // The emblem sits in the middle of the black screen.
  EXPECT_NEAR((left + right) / 2.0, (73 + 244) / 2.0, 2.0);
  // The box's centre is 158.5, 98.5; the lit part may be off by 2 in each direction.
  EXPECT_NEAR((top + bottom) / 2.0, (53 + 144) / 2.0, 2.0);
  EXPECT_GT(right - left, 120);
  EXPECT_GT(bottom - top, 60);
}

TEST(BackgroundPicture, CoversEveryRow) {
  for (int y = 0; y < 200; ++y) {
    int lit = 0;
    // The comparison adds 1 for each pixel that is not entry 0; a row needs at least 301 of its
    // 320 lit.
    for (int x = 0; x < 320; ++x) lit += Pixel(BackgroundPicture, x, y) != 0;
    EXPECT_GT(lit, 300) << "row " << y;
  }
}

TEST(BackgroundPicture, UsesNoEntryTheSceneTakesOver) {
  // 235..249 become the scroller's letters and 251..253 the balls' shades.
  for (std::uint32_t i = 0; i < PicturePixelBytes; ++i) {
    // Entry 250 lies in neither range and is not refused here.
    const int p = PicturePixels(BackgroundPicture)[i];
    ASSERT_FALSE((p >= 235 && p <= 249) || (p >= 251 && p <= 253)) << "pixel " << i << " uses " << p;
  }
}

// Screen columns of one bar: the black one just left of it, then its edges and middle, all
// inclusive.
struct BarCase {
  int blackColumn, first, middle, last;
};
// Both bars are 43 columns wide, the second 260 columns to the right of the first.
const BarCase kBars[] = {{8, 9, 30, 51}, {268, 269, 290, 311}};

TEST(BackgroundPicture, BarsStandAtTheCylindersShadedBlueToCyan) {
  EXPECT_EQ(Entry(BackgroundPicture, 19), (std::array<int, 3>{0, 0, 63}));
  EXPECT_EQ(Entry(BackgroundPicture, 58), (std::array<int, 3>{12, 63, 63}));
  // The entries between form the ramp from pure blue to light cyan.
  for (int i = 20; i <= 58; ++i) {
    // Blue stays at 63 while red and green may only rise or hold, from (0, 0, 63) up to (12, 63,
    // 63).
    const auto prev = Entry(BackgroundPicture, i - 1), cur = Entry(BackgroundPicture, i);
    EXPECT_EQ(cur[2], 63) << "entry " << i;
    EXPECT_GE(cur[0], prev[0]) << "entry " << i;
    EXPECT_GE(cur[1], prev[1]) << "entry " << i;
  }
  for (const BarCase& bar : kBars) {
    SCOPED_TRACE("bar from column " + std::to_string(bar.first));
    // Guards the mirrored walk below: both halves are 21 columns, so `middle - d` and `middle + d`
    // stay within the bar.
    ASSERT_EQ(bar.middle - bar.first, bar.last - bar.middle);
    for (int y = 1; y <= 198; ++y) {
      ASSERT_EQ(Pixel(BackgroundPicture, bar.blackColumn, y), 0) << "row " << y;
      ASSERT_EQ(Pixel(BackgroundPicture, bar.first, y), 58) << "row " << y;
      ASSERT_EQ(Pixel(BackgroundPicture, bar.last, y), 58) << "row " << y;
      ASSERT_EQ(Pixel(BackgroundPicture, bar.middle, y), 19) << "row " << y;
      // Walks outwards from the darkest column. The index climbs from 19 to 58 in 21 steps, so it
      // may skip entries or repeat one, but not fall.
      int previous = 19;
      for (int d = 1; d <= bar.middle - bar.first; ++d) {
        const int left = Pixel(BackgroundPicture, bar.middle - d, y);
        const int right = Pixel(BackgroundPicture, bar.middle + d, y);
        ASSERT_EQ(left, right) << "row " << y << ", " << d << " from the middle";
        ASSERT_GE(left, previous) << "row " << y << ": the shade turns back";
        ASSERT_LE(left, 58);
        previous = left;
      }
    }
    // The bar ends where it should: not at the column after it, nor in the top and bottom rows.
    for (int y = 1; y <= 198; ++y) EXPECT_NE(Pixel(BackgroundPicture, bar.last + 1, y), 58) << "row " << y;
    for (int y : {0, 199}) {
      EXPECT_NE(Pixel(BackgroundPicture, bar.middle, y), 19) << "row " << y;
      EXPECT_NE(Pixel(BackgroundPicture, bar.first, y), 58) << "row " << y;
    }
  }
}

// INT 10h as the BIOS serves it, with each call's registers and table noted on the way.
struct VideoCall {
  // Copied before the BIOS runs, so registers it changes do not show here.
  pc::Registers regs;
  std::vector<std::uint8_t> table;
};
// Global because the handler is a plain function installed with a null context; cleared before
// each test.
std::vector<VideoCall> g_videoCalls;
pc::InterruptVector g_bios;

// Notes the call, then passes it on with the same registers, so the DAC is really loaded and the
// tests can check the result too.
void RecordVideoCall(void*, pc::Registers& r) {
  VideoCall call{r, {}};
  // AX=1012h sets a block of DAC registers: BX is the first entry, CX the count, ES:DX the table.
  // With CX = 256 the copy takes 768 bytes.
  if (r.ax == 0x1012) {
    const std::uint8_t* t = pc::HostPtr(pc::FarPtr{r.es, r.dx});
    call.table.assign(t, t + 3 * r.cx);
  }
  g_videoCalls.push_back(call);
  g_bios.entry(g_bios.context, r);
}

class LoadPictureDacTest : public testing::Test {
 protected:
  void SetUp() override {
    g_videoCalls.clear();
    // The old vector must be saved before the new one is set; otherwise RecordVideoCall would find
    // itself in `g_bios` and call itself without end.
    g_bios = pc::GetIntVec(0x10);
    pc::SetIntVec(0x10, pc::InterruptVector{&RecordVideoCall, nullptr});
  }
  // Runs while the machine `m` still exists, as members are destroyed after TearDown.
  void TearDown() override { pc::SetIntVec(0x10, g_bios); }

  std::vector<std::uint8_t> BackgroundPalette() const {
    return {PicturePalette(BackgroundPicture), PicturePalette(BackgroundPicture) + PaletteBytes};
  }
  std::vector<std::uint8_t> Dac() { return {m->vga().dac().begin(), m->vga().dac().end()}; }

  testing_pc::FreshMachine m;
};

TEST_F(LoadPictureDacTest, SetsAll256EntriesInOneBiosCall) {
  // Fills the DAC with other colours first: entry 0 becomes (63, 0, 33) where the palette has
  // black, so a load that did nothing would fail.
  for (int i = 0; i < 256; ++i) m->vga().setDacEntry(i, 63 - i % 64, i % 64, 33);
  m.tracePorts();
  LoadPictureDac();
  EXPECT_EQ(Dac(), BackgroundPalette());

  // Must hold before element 0 is read below.
  ASSERT_EQ(g_videoCalls.size(), 1u);
  const VideoCall& call = g_videoCalls[0];
  EXPECT_EQ(call.regs.ax, 0x1012);
  EXPECT_EQ(call.regs.bx, 0);
  EXPECT_EQ(call.regs.cx, 256);
  EXPECT_EQ(call.table, BackgroundPalette()) << "ES:DX points at a copy of the background palette";
  // The table lies in the program's data, below the heap and video memory.
  const pc::FarPtr table{call.regs.es, call.regs.dx};
  // The table's last byte must come before the first byte of the heap.
  EXPECT_LE(table.linear() + PaletteBytes, m->heap().first());
  // 3C7h to 3C9h are the VGA's DAC index and data ports; none may appear in the trace, so the
  // colours must go through the BIOS call.
  for (const pc::PortAccess& a : m.trace) EXPECT_FALSE(a.port >= 0x3C7 && a.port <= 0x3C9) << "DAC port " << a.port;
}

TEST_F(LoadPictureDacTest, ChangesNothingAfterTheBackgroundHasFadedIn) {
  // Starts from black, so the colours compared below come from the fade.
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<std::uint8_t>(i), 0, 0, 0);
  FadeIn(PicturePalette(BackgroundPicture));
  // Confirms the state before the load; without it, a fade that stopped short would be hidden by
  // LoadPictureDac correcting it.
  ASSERT_EQ(Dac(), BackgroundPalette()) << "the fade reaches every 6-bit value";
  LoadPictureDac();
  EXPECT_EQ(Dac(), BackgroundPalette());
  LoadPictureDac();  // a second call finds its own table again
  EXPECT_EQ(Dac(), BackgroundPalette());
  // One call for each load, which also shows that neither the fade nor SetDacEntry went through
  // INT 10h.
  EXPECT_EQ(g_videoCalls.size(), 2u);
}

}  // namespace
