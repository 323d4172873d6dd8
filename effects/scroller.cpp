#include "effects/scroller.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "effects/effects_state.hpp"
#include "effects/reals.hpp"
#include "effects/trig_tables.hpp"
#include "platform/interrupts.hpp"

void ReadFontPointer() {
  pc::Registers r;
  r.ax = 0x1130;
  r.bx = 0x0100;
  pc::Intr(0x10, r);
  FontTable = pc::FarPtr{r.es, r.bp};
}

void PrepareScrollText() {
  for (int i = 0; i < ScrollLineCount; ++i)
    for (int j = 1; j <= ScrollLineLength; ++j) ScrollText[ScrollLineLength * i + j] = ScrollLines[i][j - 1];
  BuildSinCosTable();
}

namespace {

// Font rows and picture bytes are handled eight at a time in 64-bit words, first byte lowest.
static_assert(std::endian::native == std::endian::little);

// Byte i set to FF where bit 7 - i of a font row is lit: one row of an upright glyph as a mask
// over its eight pixels, left to right in memory.
constexpr std::array<std::uint64_t, 256> kRowMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (int bits = 0; bits < 256; ++bits)
    for (int i = 0; i < 8; ++i)
      if (bits & (0x80 >> i)) masks[bits] |= std::uint64_t{0xFF} << (8 * i);
  return masks;
}();

// An unsqueezed glyph (column i lands at offset xoff0 + i, as on the bottom line) drawn a row at a
// time: each row's eight pixels are one 8-byte blend of the glyph colours over the picture.
void DrawUprightRows(const std::uint8_t* glyph, std::uint8_t* out, int origin, unsigned rowsShown) {
  constexpr std::uint64_t kColumnColours = 0xF2F1F0EFEEEDECEBu;  // 235 + i in byte i
  for (int j = 0; j < 8; ++j) {
    const std::uint64_t mask = kRowMasks[glyph[j]];
    if (mask == 0 || !(rowsShown & (1u << j))) continue;
    std::uint8_t* at = out + origin + j * 320;
    std::uint64_t picture;
    std::memcpy(&picture, at, 8);
    const std::uint64_t colours = kColumnColours + j * 0x0101010101010101u;
    picture = (picture & ~mask) | (colours & mask);
    std::memcpy(at, &picture, 8);
  }
}

// Where the eight columns of a glyph turned by one angle land: their offsets from the axis and
// which of them the bar hides, and from that each row of the glyph as eight bytes from the
// leftmost column's place on. Every glyph at that angle shares it.
struct ColumnPlan {
  int xoff[8];
  int left;             // the smallest offset: byte 0 of a row's word
  std::uint64_t shown;  // byte i all ones where column i is not behind the bar
  bool upright;         // column i at xoff[0] + i: the glyph keeps its width
  bool hidden;          // every column behind the bar
  // A row's pixels from each half of its font byte (the high nibble holds columns 0-3, the low
  // one columns 4-7): bytes set where a lit column lands, and that column's colour for row 0.
  // Columns advance one place at most, so a row fits in eight bytes; where two columns land on
  // one place the later one wins, within a half as below and between them by the low half.
  std::uint64_t mask[2][16], colour[2][16];
};

ColumnPlan PlanColumns(int angle) {
  ColumnPlan plan;
  const Real sine = SinCosTable.sine[angle], cosine = SinCosTable.cosine[angle];
  for (int i = 0; i < 8; ++i) plan.xoff[i] = RoundToInteger(i * cosine + CylinderRadius * sine);
  plan.shown = ~std::uint64_t{0};
  if (angle > 90 && angle < 270) {
    // Far side: a column within 22 of the axis is behind the bar.
    for (int i = 0; i < 8; ++i)
      if (plan.xoff[i] >= -22 && plan.xoff[i] <= 22) plan.shown &= ~(std::uint64_t{0xFF} << (8 * i));
  }
  plan.hidden = plan.shown == 0;
  plan.upright = plan.shown == ~std::uint64_t{0};
  for (int i = 1; i < 8; ++i) plan.upright &= plan.xoff[i] == plan.xoff[0] + i;
  plan.left = *std::min_element(plan.xoff, plan.xoff + 8);
  for (int half = 0; half < 2; ++half)
    for (int bits = 0; bits < 16; ++bits) {
      std::uint64_t mask = 0, colour = 0;
      for (int n = 0; n < 4; ++n) {
        const int i = 4 * half + n;
        if (!(bits & (8 >> n)) || !((plan.shown >> (8 * i)) & 1)) continue;
        const int place = 8 * (plan.xoff[i] - plan.left);
        mask |= std::uint64_t{0xFF} << place;
        colour = (colour & ~(std::uint64_t{0xFF} << place)) | static_cast<std::uint64_t>(ScrollerFirstColour + i) << place;
      }
      plan.mask[half][bits] = mask;
      plan.colour[half][bits] = colour;
    }
  return plan;
}

// The plans of the angles the scroller turns its letters by, each made once: a plan is worked out
// from the sine table's two values at its angle, and remade if those are not the ones it was.
// Each thread that draws keeps its own, so that machines on two threads never share one.
const ColumnPlan& PlanFor(int angle) {
  struct Kept {
    ColumnPlan plan;
    Real sine, cosine;
    bool made = false;
  };
  if (angle < 0 || angle >= 360) {  // not one the scroller draws at: made each time
    static thread_local ColumnPlan other;
    return other = PlanColumns(angle);
  }
  static thread_local std::unique_ptr<std::array<Kept, 360>> kept;
  if (!kept) kept = std::make_unique<std::array<Kept, 360>>();
  Kept& k = (*kept)[static_cast<std::size_t>(angle)];
  const Real sine = SinCosTable.sine[angle], cosine = SinCosTable.cosine[angle];
  if (!k.made || k.sine != sine || k.cosine != cosine) {
    k.plan = PlanColumns(angle);
    k.sine = sine;
    k.cosine = cosine;
    k.made = true;
  }
  return k.plan;
}

// DrawGlyph on host addresses (the font table and the destination picture), with the columns
// already placed. Each row is one eight-byte blend of its pixels over the picture.
void DrawGlyphAt(const std::uint8_t* font, std::uint8_t* out, std::uint8_t c, int y, const ColumnPlan& plan, int x) {
  if (plan.hidden) return;
  const int firstRow = y < 4 ? 4 - y : 0;  // rows with y + j - 4 within 0..199
  const int lastRow = y > 196 ? 203 - y : 7;
  if (firstRow > lastRow) return;
  const int origin = (y - 4) * 320 + x - 4;
  const std::uint8_t* glyph = font + 8 * c;
  if (plan.upright) {
    const unsigned rowsShown = (0xFFu >> (7 - lastRow)) & (0xFFu << firstRow);
    return DrawUprightRows(glyph, out, origin + plan.xoff[0], rowsShown);
  }
  std::uint8_t* at = out + origin + plan.left + firstRow * 320;
  for (int j = firstRow; j <= lastRow; ++j, at += 320) {
    const unsigned high = glyph[j] >> 4, low = glyph[j] & 15;
    const std::uint64_t lowMask = plan.mask[1][low];
    const std::uint64_t mask = plan.mask[0][high] | lowMask;
    const std::uint64_t colours = ((plan.colour[0][high] & ~lowMask) | plan.colour[1][low]) +
                                  static_cast<std::uint64_t>(j) * 0x0101010101010101u;
    std::uint64_t picture;
    std::memcpy(&picture, at, 8);
    picture = (picture & ~mask) | (colours & mask);
    std::memcpy(at, &picture, 8);
  }
}

// The font table lies within one segment: character c is at offset FontTable.off + 8c.
const std::uint8_t* FontBase() { return pc::HostPtr(pc::FarPtr{FontTable.seg, 0}) + FontTable.off; }

}  // namespace

void DrawGlyph(std::uint8_t c, std::int16_t y, std::int16_t angle, pc::FarPtr dest, std::int16_t x) {
  DrawGlyphAt(FontBase(), pc::HostPtr(dest), c, y, PlanFor(angle), x);
}

void DrawScroller(pc::FarPtr dest) {
  const std::uint8_t* font = FontBase();
  std::uint8_t* out = pc::HostPtr(dest);
  ScrollPhase = static_cast<std::int16_t>(ScrollPhase - 2 * FrameStep);
  ScrollShift = static_cast<std::int16_t>(ScrollShift + FrameStep);
  if (ScrollPhase < 0) {
    ScrollShift = static_cast<std::int16_t>(ScrollShift - 10);
    ScrollPhase = static_cast<std::int16_t>(ScrollPhase + 20);
    ++TextPos;
  }
  const auto lift = static_cast<std::int16_t>(ScrollPhase / 4.0);
  // The cylinders' 18 angles, A[k] = 20k + ScrollPhase, each shared by six glyphs.
  const ColumnPlan* angles[18];
  for (int k = 0; k < 18; ++k) angles[k] = &PlanFor(20 * k + ScrollPhase);
  const ColumnPlan& flat = PlanFor(0);

  // Down the right cylinder: three turns of 18 letters, 20 degrees and 5 pixels apart.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 18; ++k) {
      const int n = (2 - r) * 18 + (18 - k) + TextPos + 100;
      DrawGlyphAt(font, out, ScrollText[n], 5 * (18 * r + k) - 75 - lift, *angles[17 - k], 294);
    }
  // Along the bottom, flat and upright.
  for (int k = 0; k < 26; ++k)
    DrawGlyphAt(font, out, ScrollText[TextPos + 75 + k], 191, flat, 10 * k + 34 - ScrollShift);
  // Up the left cylinder. The text wraps in the middle of this pass; the letters after the
  // wrap already read from the start of the text.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 18; ++k) {
      const int n = 18 * r + (18 - k) + TextPos + 20;
      DrawGlyphAt(font, out, ScrollText[n], 5 * (18 * r - k) + 7 + lift, *angles[17 - k], 34);
      if ((10 - r) * 18 + (18 - k) + TextPos - 1 > ScrollTextLength) TextPos = 0;
    }
}
