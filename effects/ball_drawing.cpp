#include "effects/ball_drawing.hpp"

#include <cstdint>
#include <utility>

#include "effects/ball_scene.hpp"
#include "effects/ball_sprites.hpp"
#include "video/toolkit.hpp"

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

int BallSpriteFor(int depthKey, int depthSpan, int zoom) {
  const int zoomShift = RoundToInteger(zoom / 45.0);
  const auto band = static_cast<std::int16_t>((depthSpan / 2 + depthKey) / (depthSpan / 3 + 1));
  const int index = 3 - band - zoomShift;
  // Out of range only with a zoom the show never sets: the nearest size that exists.
  return index < 1 ? 1 : index > BallSpriteCount ? BallSpriteCount : index;
}

void DrawBalls() {
  const BallSceneRecord& s = BallScene;
  for (int p = 1; p <= BallCount; ++p) {
    // The size comes from the key at sorted position p (the p-th nearest) while the ball drawn is
    // the p-th farthest: far balls are drawn small, near ones large, by the mirrored key.
    const BallSprite& sprite = BallSprites[BallSpriteFor(s.depthKey[p], s.depthSpan, s.zoom) - 1];
    const int k = s.drawOrder[p];
    BlitSprite(BackBuffer, s.screenX[k], s.screenY[k], sprite.width, sprite.height, sprite.pixels, 0);
  }
}
