/*
 * Moves the balls between two stored shapes over a fixed number of frames. StartMorph must run
 * first, because MorphStep multiplies its per-ball increments by the frame number and adds them to
 * the starting shape, so rounding errors do not build up.
 */
#include "effects/morph.hpp"

#include "effects/ball_drawing.hpp"
#include "effects/ball_scene.hpp"
#include "effects/effects_state.hpp"

void StartMorph(std::int16_t from, std::int16_t to) {
  BallSceneRecord& s = BallScene;
  // A step above 40 (or 0) would leave no frames and divide by zero; one frame is the least.
  const int steps = FrameStep == 0 ? 0 : 40 / FrameStep;
  s.morphSteps = static_cast<std::int16_t>(steps < 1 ? 1 : steps);
  s.depthSpan = ObjectDepthSpan(to);
  s.morphFrame = 1;
  for (int i = 1; i <= BallCount; ++i) {
    const Point3& a = ObjectPoint(from, i);
    const Point3& b = ObjectPoint(to, i);
    const Real divisor = s.morphSteps;
    // Dividing by a Real keeps fractions: a difference of 10 over 40 frames moves 0.25 per frame.
    s.morphDelta[i].x = static_cast<std::int16_t>(b.x - a.x) / divisor;
    s.morphDelta[i].y = static_cast<std::int16_t>(b.y - a.y) / divisor;
    s.morphDelta[i].z = static_cast<std::int16_t>(b.z - a.z) / divisor;
  }
}

void MorphStep(std::int16_t from, std::int16_t to) {
  BallSceneRecord& s = BallScene;
  const Real frame = s.morphFrame;
  for (int i = 1; i <= BallCount; ++i) {
    const Point3& a = ObjectPoint(from, i);
    const RealPoint& d = s.morphDelta[i];
    ProjectBall(i, a.x + d.x * frame, a.y + d.y * frame, a.z + d.z * frame);
  }
  SortBallsByDepth();
  ++s.morphFrame;
  // With 40 steps, frame 40 is still projected before the counter reaches 41 and ends the morph.
  if (std::int32_t{s.morphFrame} > std::int32_t{s.morphSteps}) {
    for (int i = 1; i <= BallCount; ++i) s.points[i] = ObjectPoint(to, i);
    s.currentObject = to;
    s.morphing = false;
  }
}
