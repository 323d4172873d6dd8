#include "effects/ball_drawing.hpp"

#include <cstdint>
#include <utility>

#include "effects/ball_scene.hpp"
#include "effects/ball_sprites.hpp"
#include "effects/effects_state.hpp"
#include "video/toolkit.hpp"
#include "video/video_state.hpp"

namespace {

// Hoare-style quicksort on the two parallel arrays. Not stable: the order it leaves equal keys
// in decides which of two equal-depth balls is drawn on top, so every step is kept as it is.
void SortRange(int left, int right) {
  auto& key = BallScene.depthKey;
  auto& ball = BallScene.sortedBall;
  int i = left, j = right;
  const std::int16_t pivot = key[(left + right) / 2];
  do {
    while (key[i] < pivot) ++i;
    while (pivot < key[j]) --j;
    if (i <= j) {
      std::swap(key[i], key[j]);
      std::swap(ball[i], ball[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (left < j) SortRange(left, j);
  if (i < right) SortRange(i, right);
}

}  // namespace

void SortBallsByDepth() {
  SortRange(1, BallCount);
  for (int p = 1; p <= BallCount; ++p) BallScene.drawOrder[p] = BallScene.sortedBall[BallCount + 1 - p];
}

namespace {

// The parts of the size rule that do not depend on the key.
struct SizeRule {
  int half, divisor, zoomShift;
  SizeRule(int depthSpan, int zoom)
      : half(depthSpan / 2), divisor(depthSpan / 3 + 1), zoomShift(RoundToInteger(zoom / 45.0)) {}
  int sprite(int depthKey) const {
    // The keys that occur lie in bands 0 to 2, told apart by comparing; others are divided.
    const int v = half + depthKey;
    const auto band =
        static_cast<std::int16_t>(v >= 0 && v < 3 * divisor ? (v >= divisor) + (v >= 2 * divisor) : v / divisor);
    const int index = 3 - band - zoomShift;
    // Out of range only with a zoom the show never sets: the nearest size that exists.
    return index < 1 ? 1 : index > BallSpriteCount ? BallSpriteCount : index;
  }
};

}  // namespace

int BallSpriteFor(int depthKey, int depthSpan, int zoom) { return SizeRule(depthSpan, zoom).sprite(depthKey); }

void DrawBalls() {
  const BallSceneRecord& s = BallScene;
  const SizeRule rule(s.depthSpan, s.zoom);
  for (int p = 1; p <= BallCount; ++p) {
    // The size comes from the key at sorted position p (the p-th nearest) while the ball drawn is
    // the p-th farthest: far balls are drawn small, near ones large, by the mirrored key.
    const BallSprite& sprite = BallSprites[rule.sprite(s.depthKey[p]) - 1];
    const int k = s.drawOrder[p];
    BlitSpriteRuns(BackBuffer, s.screenX[k], s.screenY[k], sprite.width, sprite.height, sprite.pixels, sprite.runs);
  }
}
