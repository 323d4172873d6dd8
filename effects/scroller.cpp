#include "effects/scroller.hpp"

#include <bit>

#include "effects/frame_step.hpp"
#include "effects/reals.hpp"
#include "effects/trig_tables.hpp"
#include "platform/interrupts.hpp"

pc::FarPtr FontTable;
std::array<std::uint8_t, ScrollTextLength + 1> ScrollText;
std::int16_t ScrollPhase;
std::int16_t ScrollShift;
std::uint16_t TextPos;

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

void DrawGlyph(std::uint8_t c, std::int16_t y, std::int16_t angle, pc::FarPtr dest, std::int16_t x) {
  const pc::FarPtr glyphAt{FontTable.seg, static_cast<std::uint16_t>(FontTable.off + 8 * c)};
  // The eight rows as one word, row j in byte j, with the rows that fall off the picture
  // (y + j - 4 outside 0..199) cleared: the row clip done once for all columns.
  const std::uint8_t* glyph = pc::HostPtr(glyphAt);
  std::uint64_t rows = 0;
  for (int j = 0; j < 8; ++j) rows |= std::uint64_t{glyph[j]} << (8 * j);
  const int firstRow = y < 4 ? 4 - y : 0;
  const int lastRow = y > 196 ? 203 - y : 7;
  if (firstRow > lastRow) return;
  rows &= (~std::uint64_t{0} >> (8 * (7 - lastRow))) & (~std::uint64_t{0} << (8 * firstRow));
  if (rows == 0) return;

  std::uint8_t* out = pc::HostPtr(dest);
  const Real sine = SinCosTable.sine[angle], cosine = SinCosTable.cosine[angle];
  const bool farSide = angle > 90 && angle < 270;
  // Columns ascending and rows ascending within a column, so that where two columns round to
  // the same place the later one wins.
  for (int i = 0; i < 8; ++i) {
    std::uint64_t column = (rows >> (7 - i)) & 0x0101010101010101u;  // bit 8j set: row j lit
    if (column == 0) continue;
    const int xoff = RoundToInteger(i * cosine + CylinderRadius * sine);
    if (farSide && xoff >= -22 && xoff <= 22) continue;  // behind the bar
    const int at = (y - 4) * 320 + (x + xoff - 4);
    while (column != 0) {
      const int j = std::countr_zero(column) / 8;
      out[at + j * 320] = static_cast<std::uint8_t>(ScrollerFirstColour + i + j);
      column &= column - 1;
    }
  }
}

void DrawScroller(pc::FarPtr dest) {
  ScrollPhase = static_cast<std::int16_t>(ScrollPhase - 2 * FrameStep);
  ScrollShift = static_cast<std::int16_t>(ScrollShift + FrameStep);
  if (ScrollPhase < 0) {
    ScrollShift = static_cast<std::int16_t>(ScrollShift - 10);
    ScrollPhase = static_cast<std::int16_t>(ScrollPhase + 20);
    ++TextPos;
  }
  const auto lift = static_cast<std::int16_t>(ScrollPhase / 4.0);
  std::int16_t angles[18];
  for (int k = 0; k < 18; ++k) angles[k] = static_cast<std::int16_t>(20 * k + ScrollPhase);

  // Down the right cylinder: three turns of 18 letters, 20 degrees and 5 pixels apart.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 18; ++k) {
      const int n = (2 - r) * 18 + (18 - k) + TextPos + 100;
      DrawGlyph(ScrollText[n], static_cast<std::int16_t>(5 * (18 * r + k) - 75 - lift), angles[17 - k], dest, 294);
    }
  // Along the bottom, flat and upright.
  for (int k = 0; k < 26; ++k)
    DrawGlyph(ScrollText[TextPos + 75 + k], 191, 0, dest, static_cast<std::int16_t>(10 * k + 34 - ScrollShift));
  // Up the left cylinder. The text wraps in the middle of this pass; the letters after the
  // wrap already read from the start of the text.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 18; ++k) {
      const int n = 18 * r + (18 - k) + TextPos + 20;
      DrawGlyph(ScrollText[n], static_cast<std::int16_t>(5 * (18 * r - k) + 7 + lift), angles[17 - k], dest, 34);
      if ((10 - r) * 18 + (18 - k) + TextPos - 1 > ScrollTextLength) TextPos = 0;
    }
}
