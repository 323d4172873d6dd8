// A fresh machine with the ball scene set up as the show sets it up.
#pragma once
#include <gtest/gtest.h>

#include "effects/ball_scene.hpp"
#include "effects/effects_state.hpp"
#include "effects/morph.hpp"
#include "tests/support/fresh_machine.hpp"

namespace effects_test {

// After the sort a ball's key sits beside its number somewhere in the list.
inline int KeyOfBall(int ball) {
  for (int p = 1; p <= BallCount; ++p)
    if (BallScene.sortedBall[p] == ball) return BallScene.depthKey[p];
  return 9999;
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { InitBallScene(); }
  // Puts `shape` in as the working points and projects it unturned.
  static void ProjectUnturned(int shape) {
    for (int i = 1; i <= BallCount; ++i) BallScene.points[i] = ObjectPoint(shape, i);
    BallScene.angleX = BallScene.angleY = BallScene.angleZ = 0;
    RotateAndProject();
  }
  // One pass of the show loop's scene step.
  static void SceneFrame() {
    if (!BallScene.morphing) RotateAndProject();
    if (BallScene.morphing) MorphStep(BallScene.currentObject, BallScene.nextObject);
  }

  testing_pc::FreshMachine m;
};

}  // namespace effects_test
