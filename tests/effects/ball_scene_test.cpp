// The vector-ball scene: set-up, projection, angle wraps and the turning/morphing cycle.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "effects/ball_drawing.hpp"
#include "effects/ball_scene.hpp"
#include "effects/morph.hpp"
#include "tests/effects/scene_fixture.hpp"
#include "video/pictures.hpp"

namespace {

using effects_test::KeyOfBall;
using effects_test::SceneTest;

// Follows the scene from set-up through turning and morphing, and checks the stored shapes it is
// built from. RotateAndProject projects the current shape at the current angles, then advances the
// angles; when they pass 359 together it starts a morph, and MorphStep takes over until the next
// shape is current. The state lives in the global BallScene, so tests set the fields that matter
// before a call and read the results back from it. The order of calls counts: one update belongs
// to the set-up, before the first frame of the loop.
struct Placement {
  int ball;
  int screenX, screenY, depthKey;
};

// screenX and screenY are indexed by ball, but depthKey is in sorted order, so a ball's key has to
// be looked up through KeyOfBall.
void ExpectPlacements(std::initializer_list<Placement> expected) {
  for (const auto& e : expected) {
    EXPECT_EQ(BallScene.screenX[e.ball], e.screenX) << "ball " << e.ball;
    EXPECT_EQ(BallScene.screenY[e.ball], e.screenY) << "ball " << e.ball;
    EXPECT_EQ(KeyOfBall(e.ball), e.depthKey) << "ball " << e.ball;
  }
}

// A point lands at the centre (159, 90) plus its x and y times 159 / (159 + z), rounded. Ball 1
// has scale 159 / 169: 22 becomes 20.7 and gives 180, 29 becomes 27.3 and gives 117. The angles
// checked at the end are already those of the next frame.
TEST_F(SceneTest, FirstUpdateProjectsShapeOneUnturned) {
  EXPECT_EQ(BallScene.currentObject, 1);
  EXPECT_EQ(BallScene.depthSpan, 150);
  RotateAndProject();
  ExpectPlacements({
      {1, 180, 117, 10},   // (22, 29, 10)
      {7, 149, 152, -43},  // (-7, 45, -43): scale 159 / 116
      {30, 174, 66, 47},   // (20, -31, 47): scale 159 / 206
  });
  EXPECT_EQ(BallScene.angleX, 1);
  EXPECT_EQ(BallScene.angleY, 2);
  EXPECT_EQ(BallScene.angleZ, 356);
  EXPECT_FALSE(BallScene.morphing);
}

TEST_F(SceneTest, SetUpFixesTheViewAndTheSpeeds) {
  EXPECT_EQ(BallScene.centreX, 159);
  EXPECT_EQ(BallScene.centreY, 90);
  EXPECT_EQ(BallScene.viewDistance, 159);
  EXPECT_EQ(BallScene.zoom, 0);
  EXPECT_EQ(BallScene.speedX, 1);
  EXPECT_EQ(BallScene.speedY, 2);
  EXPECT_EQ(BallScene.speedZ, -3);
  for (int i = 1; i <= BallCount; ++i) EXPECT_EQ(BallScene.points[i], ObjectPoint(1, i)) << i;
  EXPECT_EQ(SinCosTable.sine[90], 1.0);
}

// Nearer points spread wider: at z = -30 the scale is 159 / 129, so 30 becomes 37 and ball 29
// lands at 122, while at z = 30 it is 159 / 189, so 30 becomes 25.2 and ball 1 lands at 134.
TEST_F(SceneTest, ShapeTwoUnturnedLandsWhereTheViewPutsIt) {
  ProjectUnturned(2);
  ExpectPlacements({
      {29, 122, 53, -30},   // (-30, -30, -30)
      {1, 134, 65, 30},     // (-30, -30, 30)
      {37, 196, 127, -30},  // (30, 30, -30)
      {18, 129, 60, 0},     // (-30, -30, 0): scale 1, exactly -30 from the centre
  });
}

TEST_F(SceneTest, TheSetUpPaletteTakesTheBackgroundThenTheSceneColours) {
  const auto& dac = m->vga().dac();
  for (int i = 0; i < 256; ++i) {
    // The picture data starts with its palette, three bytes an entry. The scene's own colours
    // replace some entries, so they must be loaded after it; loading the background last would
    // wipe out the letters' ramp and the ball colours.
    std::array<int, 3> want{BackgroundPicture[3 * i], BackgroundPicture[3 * i + 1], BackgroundPicture[3 * i + 2]};
    // The letters' ramp: red and green climb from 33 at entry 235 to 61 at entry 249 while blue
    // stays at 63.
    if (i >= 235 && i <= 249) want = {33 + 2 * (i - 235), 33 + 2 * (i - 235), 63};
    if (i == 251) want = {0, 0, 50};
    if (i == 252) want = {0, 0, 40};
    if (i == 253) want = {0, 0, 63};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dac[3 * i + c], want[c]) << "entry " << i << " component " << c;
  }
}

TEST(SceneSetUp, BallColoursGoRimBodyHighlight) {
  testing_pc::FreshMachine m;
  // Tracing has to be on before the set-up runs, or its port writes would not be recorded; hence a
  // machine of its own instead of the fixture.
  m.tracePorts();
  InitBallScene();
  std::vector<int> indexes;  // every DAC write index, in order
  // 3C8h is the VGA's DAC write index port; the colour values go to another port and are left out.
  // Fifteen ramp entries and three ball colours make 18 writes.
  for (const auto& a : m.trace)
    if (a.port == 0x3C8 && a.write) indexes.push_back(a.value);
  std::vector<int> expected;
  for (int i = 235; i <= 249; ++i) expected.push_back(i);
  expected.insert(expected.end(), {252, 251, 253});
  EXPECT_EQ(indexes, expected);
}

TEST_F(SceneTest, AnglesWrapWithinOneTo359) {
  struct Case {
    std::int16_t angleX, angleY, angleZ;  // before the update
    std::int16_t nextX, nextY, nextZ;     // after it
  };
  // The wrap adds or subtracts 359, not 360, so the angles run from 1 to 359 and 0 does not occur
  // after an update. In the last case the three angles reach 359 without passing it, and no morph
  // starts yet.
  const Case cases[] = {
      {1, 2, 2, 2, 4, 358},                              // z: -1 gains 359
      {1, 2, 3, 2, 4, 359},                              // z: 0 gains 359
      {1, 2, 4, 2, 4, 1},      {5, 358, 100, 6, 1, 97},  // y: 360 loses 359
      {5, 359, 100, 6, 2, 97}, {358, 357, 3, 359, 359, 359},
  };
  for (const Case& c : cases) {
    BallScene.angleX = c.angleX;
    BallScene.angleY = c.angleY;
    BallScene.angleZ = c.angleZ;
    RotateAndProject();
    EXPECT_EQ(BallScene.angleX, c.nextX);
    EXPECT_EQ(BallScene.angleY, c.nextY);
    EXPECT_EQ(BallScene.angleZ, c.nextZ);
    EXPECT_FALSE(BallScene.morphing);
  }
}

// Here z passes 359 while x does not, and the scene keeps turning: a wrap of z alone does not
// start a morph.
TEST_F(SceneTest, AnAngleFallingBelowOneGains359WhateverTheAxis) {
  // The show only turns x forwards; the wrap rule is the same for every axis.
  BallScene.speedX = -1;
  BallScene.speedY = -2;
  BallScene.speedZ = 1;
  BallScene.angleX = 1, BallScene.angleY = 1, BallScene.angleZ = 359;
  RotateAndProject();
  EXPECT_EQ(BallScene.angleX, 359);  // 0
  EXPECT_EQ(BallScene.angleY, 358);  // -1
  EXPECT_EQ(BallScene.angleZ, 1);    // 360
  EXPECT_FALSE(BallScene.morphing);
}

TEST_F(SceneTest, PassingThreeHundredFiftyNineStartsTheMorphIntoTheNextShape) {
  struct Case {
    std::int16_t current, next;
  };
  for (const Case c : {Case{1, 2}, Case{4, 5}, Case{5, 1}}) {
    BallScene.currentObject = c.current;
    // The previous case left the flag set, so it is cleared to make the check below prove that
    // this update started the morph.
    BallScene.morphing = false;
    BallScene.angleX = 359;
    BallScene.angleY = 359;
    BallScene.angleZ = 359;
    RotateAndProject();
    EXPECT_EQ(BallScene.angleX, 1);
    EXPECT_EQ(BallScene.angleY, 2);
    EXPECT_EQ(BallScene.angleZ, 356);
    EXPECT_TRUE(BallScene.morphing);
    EXPECT_EQ(BallScene.nextObject, c.next);
    EXPECT_EQ(BallScene.currentObject, c.current);
    EXPECT_EQ(BallScene.morphFrame, 1);
    // The span changes as the morph begins, while currentObject still names the old shape, so
    // sprite sizes during the morph already follow the new shape's span.
    EXPECT_EQ(BallScene.depthSpan, ObjectDepthSpan(c.next));
  }
}

// The speeds 1, 2 and -3 bring the three angles back to 359 together after 359 updates: 358 frames
// only turn, and the last also shows the first of 40 morph frames. That makes 358 + 40 = 398.
TEST_F(SceneTest, TheShowCyclesThroughTheShapesIn398FramesEach) {
  // Moves the angles on to (1, 2, 356), the pose each later cycle starts from as well; without it
  // the first cycle would be one frame longer.
  RotateAndProject();  // the set-up's call before the loop
  // Six cycles cover the step from shape 5 back to shape 1 and one more full run of shape 1.
  for (int cycle = 0; cycle < 6; ++cycle) {
    const int shape = cycle % 5 + 1;
    ASSERT_EQ(BallScene.currentObject, shape);
    int frames = 0, turning = 0, morphFrames = 0;
    std::array<int, 3> firstPose{}, lastPose{}, triggerPose{};
    do {
      ++frames;
      if (!BallScene.morphing) {
        // Taken before the call, because the update draws with these angles and then advances
        // them.
        const std::array<int, 3> pose{BallScene.angleX, BallScene.angleY, BallScene.angleZ};
        RotateAndProject();
        if (BallScene.morphing) {
          triggerPose = pose;
        } else {
          if (turning++ == 0) firstPose = pose;
          lastPose = pose;
        }
      }
      // Tested afresh: the frame that starts the morph shows its first frame.
      if (BallScene.morphing) {
        MorphStep(BallScene.currentObject, BallScene.nextObject);
        ++morphFrames;
      }
    } while (BallScene.morphing || morphFrames == 0);
    EXPECT_EQ(frames, 398) << "shape " << shape;
    EXPECT_EQ(turning, 358) << "shape " << shape;
    EXPECT_EQ(morphFrames, 40) << "shape " << shape;
    EXPECT_EQ(firstPose, (std::array<int, 3>{1, 2, 356}));
    EXPECT_EQ(lastPose, (std::array<int, 3>{358, 357, 3}));
    EXPECT_EQ(triggerPose, (std::array<int, 3>{359, 359, 359}));
    EXPECT_EQ(BallScene.currentObject, shape % 5 + 1);
    for (int i = 1; i <= BallCount; ++i) ASSERT_EQ(BallScene.points[i], ObjectPoint(shape % 5 + 1, i));
  }
}

TEST_F(SceneTest, EveryFrameOfACycleKeepsItsSpritesInsideThePicture) {
  RotateAndProject();
  int minX = 999, maxX = -999, minY = 999, maxY = -999, minKey = 999, maxKey = -999;
  // One full round of the five shapes, turning and morphing included.
  for (int frame = 0; frame < 5 * 398; ++frame) {
    SceneFrame();
    for (int i = 1; i <= BallCount; ++i) {
      minX = std::min<int>(minX, BallScene.screenX[i]);
      maxX = std::max<int>(maxX, BallScene.screenX[i]);
      minY = std::min<int>(minY, BallScene.screenY[i]);
      maxY = std::max<int>(maxY, BallScene.screenY[i]);
      minKey = std::min<int>(minKey, BallScene.depthKey[i]);
      maxKey = std::max<int>(maxKey, BallScene.depthKey[i]);
      // With zoom 0 and these shapes only the three largest sprites come up; 4 to 6 need a zoom or
      // keys farther out.
      const int sprite = BallSpriteFor(BallScene.depthKey[i], BallScene.depthSpan, BallScene.zoom);
      ASSERT_GE(sprite, 1);
      ASSERT_LE(sprite, 3);
    }
  }
  EXPECT_GE(minX, 77);
  EXPECT_LE(maxX, 241);
  EXPECT_GE(minY, 8);
  EXPECT_LE(maxY, 172);
  EXPECT_GE(minKey, -73);
  EXPECT_LE(maxKey, 73);
  // The largest sprite, 16 x 13, still fits.
  EXPECT_LE(maxX + 16, 320);
  EXPECT_LE(maxY + 13, 200);
}

// Turning keeps a point's distance from the origin, so this radius also limits the depth keys to
// 73 either way, however the shape is turned.
TEST(BallObjects, EveryShapeStaysWithin73UnitsOfTheOrigin) {
  for (int shape = 1; shape <= ObjectCount; ++shape) {
    double radius = 0;
    for (int i = 1; i <= BallCount; ++i) {
      const Point3& p = ObjectPoint(shape, i);
      radius = std::max(radius, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
    }
    EXPECT_LT(radius, 73.0) << shape;
  }
}

// Eight corners and three balls inside each of twelve edges make 8 + 36 = 44, so with no repeats
// the cube uses up the whole set of balls.
TEST(BallObjects, TheCubeHasABallEvery15UnitsAlongItsEdges) {
  int corners = 0;
  for (int i = 1; i <= BallCount; ++i) {
    const Point3& p = ObjectPoint(2, i);
    // Counts the coordinates at the cube's limit: two put the ball on an edge, three on a corner.
    int onFace = 0;
    for (int v : {p.x, p.y, p.z}) {
      EXPECT_EQ(v % 15, 0) << i;
      onFace += (v == 30 || v == -30);
    }
    EXPECT_GE(onFace, 2) << "ball " << i << " is on an edge";
    corners += onFace == 3;
    for (int j = 1; j < i; ++j) EXPECT_NE(ObjectPoint(2, j), p) << i << " repeats " << j;
  }
  EXPECT_EQ(corners, 8);
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(ObjectPoint(2, i).z, 30);
  for (int i = 29; i <= 44; ++i) {
    EXPECT_EQ(ObjectPoint(2, i).z, -30);
    EXPECT_EQ(ObjectPoint(2, i).x, ObjectPoint(2, i - 28).x);
    EXPECT_EQ(ObjectPoint(2, i).y, ObjectPoint(2, i - 28).y);
  }
}

// Four letters of three columns with a gap between them fill 15 columns, 10 units apart and
// centred on 0, so x runs from -70 to 70 and y from -20 to 20. Balls are numbered along the rows,
// top row first.
TEST(BallObjects, TheWordIsKestInAThreeByFiveFont) {
  const char* rows[5] = {"X.X.XXX.XXX.XXX", "X.X.X...X....X.", "XX..XX..XXX..X.", "X.X.X.....X..X.", "X.X.XXX.XXX..X."};
  int ball = 1;
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 15; ++column)
      if (rows[row][column] == 'X') {
        EXPECT_EQ(ObjectPoint(5, ball),
                  (Point3{static_cast<std::int16_t>(-70 + 10 * column), static_cast<std::int16_t>(-20 + 10 * row), 0}))
            << "ball " << ball;
        ++ball;
      }
  EXPECT_EQ(ball, 39);
  // The word needs 38 balls. The six left over sit on column 5 of the middle row, a cell that
  // already has a ball, so they add no stray dot.
  for (; ball <= BallCount; ++ball) EXPECT_EQ(ObjectPoint(5, ball), (Point3{-20, 0, 0}));
}

TEST(BallObjects, RingsAndOvalKeepTheirPlanes) {
  for (int i = 1; i <= 36; ++i) {
    const Point3& p = ObjectPoint(4, i);
    const int zeroCoordinate = i <= 12 ? p.x : i <= 24 ? p.y : p.z;
    EXPECT_EQ(zeroCoordinate, 0) << i;
    const double r = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
    // The coordinates are whole numbers, so a ball can miss the circle of radius 45 slightly; the
    // tolerance allows for that.
    EXPECT_NEAR(r, 45, 0.6) << i;
  }
  EXPECT_EQ(ObjectPoint(4, 43), ObjectPoint(4, 41));
  EXPECT_EQ(ObjectPoint(4, 44), ObjectPoint(4, 42));
  int atCentre = 0;
  for (int i = 1; i <= BallCount; ++i) {
    EXPECT_EQ(ObjectPoint(3, i).z, 0);
    atCentre += ObjectPoint(3, i) == Point3{0, 0, 0};
  }
  EXPECT_EQ(atCentre, 6);
  EXPECT_EQ(ObjectDepthSpan(1), 150);
  EXPECT_EQ(ObjectDepthSpan(2), 110);
  EXPECT_EQ(ObjectDepthSpan(3), 130);
  EXPECT_EQ(ObjectDepthSpan(4), 100);
  EXPECT_EQ(ObjectDepthSpan(5), 160);
}

}  // namespace
