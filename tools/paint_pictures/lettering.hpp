// Letters drawn as thick strokes: each glyph is a few centre lines (polylines) on a grid one
// unit tall, and a word is the signed distance to the nearest stroke less the stroke's half
// width, so any size comes out smooth and ready for bevelling.
#pragma once
#include <string>
#include <vector>

#include "picture.hpp"

namespace paint {

struct WordLayout {
  double left = 0;       // screen x of the word's left edge (stroke edge, before slant)
  double baseline = 0;   // screen y of the strokes' bottom centre line
  double height = 1;     // centre-line height in pixels
  double halfWidth = 1;  // stroke half width in pixels
  double condense = 1;   // horizontal scale of the glyph grid
  double gap = 2;        // pixels between neighbouring letters' edges
  double slant = 0;      // x shift per pixel of height (positive leans right)
};

class Word {
 public:
  Word(const std::string& text, const WordLayout& layout);
  // Signed distance from screen point p to the lettering: negative inside.
  double Distance(Vec2 p) const;
  // Unit vector pointing out of the lettering at p (the distance's gradient).
  Vec2 Outward(Vec2 p) const;
  // Width of the word's edges from left edge to right edge, without slant.
  double Width() const { return width_; }

 private:
  struct Segment {
    Vec2 a, b;
  };
  std::vector<Segment> segments_;
  double halfWidth_;
  double width_;
};

}  // namespace paint
