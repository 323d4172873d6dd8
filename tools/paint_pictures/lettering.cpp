/*
 * Turns text into line segments and answers distance queries against them. The Word constructor
 * looks each letter up in a table of unit-height centre lines, scales, slants and places them, and
 * stores the segments. Distance then takes the nearest segment less the half width, and Outward
 * differentiates Distance numerically. Construction does all the layout, so later queries can come
 * in any order.
 */
#include "lettering.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace paint {

namespace {

using Polyline = std::vector<Vec2>;
struct Glyph {
  double width;  // of the centre lines, in grid units (the height is 1)
  std::vector<Polyline> strokes;
};

// Points along an arc of radius r about c, from angle a0 to a1 in degrees (y grows downwards).
void Arc(Polyline& line, Vec2 c, double r, double a0, double a1) {
  // Both ends are included, so a quarter turn gives 11 points 9 degrees apart.
  constexpr int kSteps = 10;
  for (int i = 0; i <= kSteps; ++i) {
    const double a = (a0 + (a1 - a0) * i / kSteps) * std::numbers::pi / 180;
    line.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

// The arcs run clockwise on screen from the left side. Consecutive points get joined, so the
// straight sides need no points of their own, and repeating the first point closes the outline.
Polyline RoundedBox(double w, double h, double r) {
  Polyline line;
  Arc(line, {r, r}, r, 180, 270);
  Arc(line, {w - r, r}, r, 270, 360);
  Arc(line, {w - r, h - r}, r, 0, 90);
  Arc(line, {r, h - r}, r, 90, 180);
  line.push_back(line.front());
  return line;
}

Glyph Bowl() {  // the R's stem top, bowl and leg
  Polyline bowl{{0, 0}, {0.30, 0}};
  Arc(bowl, {0.30, 0.23}, 0.23, 270, 360);
  Arc(bowl, {0.30, 0.27}, 0.23, 0, 90);
  bowl.push_back({0, 0.50});
  return Glyph{0.53, {{{0, 1}, {0, 0}}, bowl, {{0.24, 0.50}, {0.53, 1}}}};
}

const std::map<char, Glyph>& Glyphs() {
  static const std::map<char, Glyph> glyphs = {
      {'M', {0.66, {{{0, 1}, {0, 0}, {0.33, 0.64}, {0.66, 0}, {0.66, 1}}}}},
      {'I', {0.0, {{{0, 0}, {0, 1}}}}},
      {'R', Bowl()},
      {'K', {0.52, {{{0, 0}, {0, 1}}, {{0.52, 0}, {0.02, 0.60}}, {{0.17, 0.42}, {0.54, 1}}}}},
      {'A', {0.60, {{{0, 1}, {0.30, 0}, {0.60, 1}}, {{0.11, 0.66}, {0.49, 0.66}}}}},
      {'L', {0.46, {{{0, 0}, {0, 1}, {0.46, 1}}}}},
      {'O', {0.56, {RoundedBox(0.56, 1, 0.26)}}},
      {'N', {0.54, {{{0, 1}, {0, 0}, {0.54, 1}, {0.54, 0}}}}},
  };
  return glyphs;
}

}  // namespace

Word::Word(const std::string& text, const WordLayout& layout) : halfWidth_(layout.halfWidth) {
  double x = layout.left + layout.halfWidth;  // centre line of the first letter's left stroke
  const double top = layout.baseline - layout.height;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character outside the table makes at() throw std::out_of_range.
    const Glyph& glyph = Glyphs().at(text[i]);
    for (const Polyline& stroke : glyph.strokes)
      for (std::size_t k = 1; k < stroke.size(); ++k) {
        auto place = [&](Vec2 g) {
          const double sx = x + g.x * layout.height * layout.condense;
          const double sy = top + g.y * layout.height;
          // Points on the baseline stay put; with slant 0.16, one 40 pixels higher moves 6.4 to
          // the right.
          return Vec2{sx + layout.slant * (layout.baseline - sy), sy};
        };
        segments_.push_back({place(stroke[k - 1]), place(stroke[k])});
      }
    x += glyph.width * layout.height * layout.condense;
    // The gap runs edge to edge, so centre lines also need two half widths: 4.5 and 3 give 12.
    if (i + 1 < text.size()) x += 2 * layout.halfWidth + layout.gap;
  }
  width_ = x + layout.halfWidth - layout.left;
}

double Word::Distance(Vec2 p) const {
  double best = std::numeric_limits<double>::infinity();
  for (const Segment& s : segments_) best = std::min(best, SegmentDistance(p, s.a, s.b));
  return best - halfWidth_;
}

Vec2 Word::Outward(Vec2 p) const {
  constexpr double h = 0.25;
  Vec2 g{Distance({p.x + h, p.y}) - Distance({p.x - h, p.y}), Distance({p.x, p.y + h}) - Distance({p.x, p.y - h})};
  const double n = Length(g);
  // On a straight stroke's centre line the differences cancel; the zero vector avoids a division
  // by zero and makes BevelNormal face straight out.
  return n > 1e-9 ? g * (1 / n) : Vec2{0, 0};
}

}  // namespace paint
