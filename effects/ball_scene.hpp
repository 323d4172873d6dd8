// The vector-ball scene: the record of its state (BallScene itself is in effects_state.hpp), its
// set-up, and the turning frame that rotates the 44 points, projects them with perspective onto
// the 320 x 200 picture, sorts them by depth and decides when a morph into the next shape begins.
#pragma once
#include <array>
#include <cstdint>

#include "effects/ball_objects.hpp"
#include "effects/reals.hpp"
#include "effects/trig_tables.hpp"

// Indexed by ball number or sorted position, 1 to 44; entry 0 is unused.
template <class T>
using PerBall = std::array<T, BallCount + 1>;

struct RealPoint {
  Real x = 0, y = 0, z = 0;
  bool operator==(const RealPoint&) const = default;
};

struct BallSceneRecord {
  std::int16_t currentObject = 0;                   // shape shown; while morphing, the shape being left
  std::int16_t nextObject = 0;                      // shape being morphed into
  std::int16_t depthSpan = 0;                       // span of the shape shown or being morphed into
  PerBall<Point3> points{};                         // working copy of the current shape
  std::int16_t angleX = 0, angleY = 0, angleZ = 0;  // degrees, 1..359 once running
  std::int16_t speedX = 0, speedY = 0, speedZ = 0;
  std::int16_t centreX = 0, centreY = 0;  // screen position of the projection centre
  std::int16_t viewDistance = 0;
  std::int16_t zoom = 0;
  bool morphing = false;
  PerBall<std::int16_t> screenX{}, screenY{};  // per ball: top-left corner of its sprite
  PerBall<std::int16_t> depthKey{};            // per position: ball order, then sorted ascending
  PerBall<std::uint8_t> sortedBall{};          // per position: the ball whose key is depthKey
  PerBall<std::uint8_t> drawOrder{};           // per position: ball numbers, farthest first
  std::uint16_t morphFrame = 0;                // next morph frame to show, 1..morphSteps
  std::int16_t morphSteps = 0;
  PerBall<RealPoint> morphDelta{};  // per ball: change per morph frame
  bool operator==(const BallSceneRecord&) const = default;
};

// Shape 1 unturned at the projection centre; builds the trig table and loads the palette: the
// background picture's in one block, then the scroller's ramp and the three ball colours.
void InitBallScene();
// One turning frame: rotate, project, sort, advance the angles; may start a morph.
void RotateAndProject();

// Sets ball i's depth key and screen position from its point (x, y, z) in scene space, and
// puts it at position i of the list the depth sort works on.
void ProjectBall(int ball, Real x, Real y, Real z);
