#include "effects/ball_scene.hpp"

#include "effects/ball_drawing.hpp"
#include "effects/ball_sprites.hpp"
#include "effects/effects_state.hpp"
#include "effects/morph.hpp"
#include "effects/rotations.hpp"
#include "video/pictures.hpp"
#include "video/toolkit.hpp"

namespace {

// Angles live in 1..359: a turn is 359 one-degree steps, so 0 occurs only before the first one.
std::int16_t WrapAngle(int angle) {
  if (angle > 359) angle -= 359;
  if (angle < 1) angle += 359;
  return static_cast<std::int16_t>(angle);
}

}  // namespace

void InitBallScene() {
  BallSceneRecord& s = BallScene;
  s.currentObject = 1;
  s.depthSpan = ObjectDepthSpan(1);
  for (int i = 1; i <= BallCount; ++i) s.points[i] = ObjectPoint(1, i);
  s.zoom = 0;
  s.centreX = 159;
  s.centreY = 90;
  s.viewDistance = 159;
  s.angleX = s.angleY = s.angleZ = 0;
  s.speedX = FrameStep;
  s.speedY = static_cast<std::int16_t>(FrameStep * 2);
  s.speedZ = static_cast<std::int16_t>(FrameStep * -3);
  BuildSinCosTable();
  LoadPictureDac();
  // The scroller's letters: a ramp from (33, 33, 63) to (61, 61, 63).
  for (int i = 0; i <= 14; ++i) {
    const auto level = static_cast<std::uint8_t>(33 + 2 * i);
    SetDacEntry(static_cast<std::uint8_t>(235 + i), level, level, 63);
  }
  SetDacEntry(BallRimColour, 0, 0, 40);
  SetDacEntry(BallBodyColour, 0, 0, 50);
  SetDacEntry(BallHighlightColour, 0, 0, 63);
}

void ProjectBall(int ball, Real x, Real y, Real z) {
  BallSceneRecord& s = BallScene;
  // Perspective from z = -viewDistance: the integer scale times the coordinate, divided by the
  // real distance, rounded only at the end.
  const Real scale = s.viewDistance + s.zoom;
  const Real distance = z + s.viewDistance;
  s.depthKey[ball] = static_cast<std::int16_t>(RoundToInteger(z));
  s.sortedBall[ball] = static_cast<std::uint8_t>(ball);
  s.screenX[ball] = static_cast<std::int16_t>(RoundToInteger(x * scale / distance) + s.centreX);
  s.screenY[ball] = static_cast<std::int16_t>(RoundToInteger(y * scale / distance) + s.centreY);
}

void RotateAndProject() {
  BallSceneRecord& s = BallScene;
  for (int i = 1; i <= BallCount; ++i) {
    const Point3& p = s.points[i];
    Real x1, y1, z1, x2, y2, z2, x3, y3, z3;
    RotateX(s.angleX, p.x, p.y, p.z, x1, y1, z1);
    RotateY(s.angleY, x1, y1, z1, x2, y2, z2);
    RotateZ(s.angleZ, x2, y2, z2, x3, y3, z3);
    ProjectBall(i, x3, y3, z3);
  }
  SortBallsByDepth();

  int angleX = s.angleX + s.speedX;
  if (angleX > 359) {
    angleX -= 359;
    // Once per turn about x the shape starts changing into the next one, before y and z move.
    s.nextObject = static_cast<std::int16_t>(s.currentObject >= ObjectCount ? 1 : s.currentObject + 1);
    StartMorph(s.currentObject, s.nextObject);
    s.morphing = true;
  }
  if (angleX < 1) angleX += 359;
  s.angleX = static_cast<std::int16_t>(angleX);
  s.angleY = WrapAngle(s.angleY + s.speedY);
  s.angleZ = WrapAngle(s.angleZ + s.speedZ);
}
