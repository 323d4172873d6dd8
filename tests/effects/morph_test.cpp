// Morphing from one stored shape to the next in straight lines.
#include <gtest/gtest.h>

#include "effects/morph.hpp"
#include "tests/effects/scene_fixture.hpp"

namespace {

using effects_test::KeyOfBall;
using effects_test::SceneTest;

// Checks how one stored shape is carried into the next. StartMorph sets the length, the step for
// each ball and the new depth span; each MorphStep call then moves the balls one step and projects
// them, and the last one makes the new shape current and clears the morphing flag. StartMorph is
// called directly here, so the tests raise that flag in BallScene themselves.
constexpr int kNotGiven = -999;

TEST_F(SceneTest, MorphFromCloudToCubeMovesBallOneInStraightSteps) {
  StartMorph(1, 2);
  EXPECT_EQ(BallScene.morphSteps, 40);
  EXPECT_EQ(BallScene.morphFrame, 1);
  EXPECT_EQ(BallScene.depthSpan, 110);
  // The step is the distance over 40 frames: from (22, 29, 10) to (-30, -30, 30) it is -52 / 40,
  // -59 / 40 and 20 / 40. Only 0.5 is exact in binary, so only z is compared for strict equality.
  EXPECT_DOUBLE_EQ(BallScene.morphDelta[1].x, -1.3);
  EXPECT_DOUBLE_EQ(BallScene.morphDelta[1].y, -1.475);
  EXPECT_EQ(BallScene.morphDelta[1].z, 0.5);

  struct Case {
    int frame;
    int depthKey, screenX, screenY;
  };
  const Case cases[] = {
      {1, 10, 178, 116},  // P = (20.7, 27.525, 10.5): the half goes to the even 10
      {2, 11, 177, 114},
      {39, 30, kNotGiven, kNotGiven},  // P.z = 29.5
      {40, 30, 134, 65},               // ball 1 of the cube, unturned
  };
  // Runs on from case to case, so each case performs only the steps since the one before it.
  int frame = 0;
  for (const Case& c : cases) {
    while (frame < c.frame) {
      ASSERT_TRUE(BallScene.morphing || frame == 0);
      BallScene.morphing = true;
      MorphStep(1, 2);
      ++frame;
    }
    EXPECT_EQ(KeyOfBall(1), c.depthKey) << "frame " << c.frame;
    if (c.screenX != kNotGiven) {
      EXPECT_EQ(BallScene.screenX[1], c.screenX) << "frame " << c.frame;
      EXPECT_EQ(BallScene.screenY[1], c.screenY) << "frame " << c.frame;
    }
    EXPECT_EQ(BallScene.morphing, c.frame < 40) << "frame " << c.frame;
  }
}

TEST_F(SceneTest, TheLastMorphFrameMakesTheNewShapeCurrentExactly) {
  struct Case {
    std::int16_t from, to;
  };
  for (const Case c : {Case{1, 2}, Case{3, 4}, Case{5, 1}}) {
    BallScene.currentObject = c.from;
    StartMorph(c.from, c.to);
    BallScene.morphing = true;
    for (int frame = 1; frame <= 40; ++frame) {
      ASSERT_TRUE(BallScene.morphing) << frame;
      MorphStep(c.from, c.to);
    }
    EXPECT_FALSE(BallScene.morphing);
    EXPECT_EQ(BallScene.currentObject, c.to);
    EXPECT_EQ(BallScene.depthSpan, ObjectDepthSpan(c.to));
    // Exact equality matters: fractions left over from the steps would be carried into the turning
    // that follows.
    for (int i = 1; i <= BallCount; ++i) EXPECT_EQ(BallScene.points[i], ObjectPoint(c.to, i)) << i;
  }
}

TEST_F(SceneTest, MorphFramesDoNotTurnTheShapeNorTouchTheAngles) {
  BallScene.angleX = 17, BallScene.angleY = 200, BallScene.angleZ = 5;
  StartMorph(2, 3);
  BallScene.morphing = true;
  // The angles must survive these frames, since turning resumes from them once the morph is over.
  for (int frame = 1; frame <= 40; ++frame) MorphStep(2, 3);
  // The last frame shows shape 3 unturned: ball 1 (-60, 0, 0) at scale 1.
  EXPECT_EQ(BallScene.screenX[1], 99);
  EXPECT_EQ(BallScene.screenY[1], 90);
  EXPECT_EQ(BallScene.angleX, 17);
  EXPECT_EQ(BallScene.angleY, 200);
  EXPECT_EQ(BallScene.angleZ, 5);
}

TEST_F(SceneTest, TheMorphLengthFollowsTheFrameStepAndNeverDropsToZero) {
  struct Case {
    std::uint8_t frameStep;
    int steps;
  };
  // The length is 40 / FrameStep in whole numbers, at least 1: 40 / 3 gives 13, and 41 would give
  // 0. A step of 0 also has to yield 1 instead of dividing by zero.
  const Case cases[] = {{1, 40}, {2, 20}, {3, 13}, {40, 1}, {41, 1}, {0, 1}};
  for (const Case& c : cases) {
    FrameStep = c.frameStep;
    StartMorph(1, 2);
    EXPECT_EQ(BallScene.morphSteps, c.steps) << int{c.frameStep};
    BallScene.morphing = true;
    for (int frame = 1; frame <= c.steps; ++frame) MorphStep(1, 2);
    EXPECT_FALSE(BallScene.morphing) << int{c.frameStep};
    // The same place as after 40 frames: a shorter morph takes larger steps but ends on the cube's
    // ball 1 all the same.
    EXPECT_EQ(BallScene.screenX[1], 134) << int{c.frameStep};
    EXPECT_EQ(BallScene.screenY[1], 65) << int{c.frameStep};
  }
}

}  // namespace
