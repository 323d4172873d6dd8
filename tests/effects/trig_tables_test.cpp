// Sines and cosines of whole degrees and the three axis turns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "effects/rotations.hpp"

namespace {

// Checks the whole-degree sine and cosine table, the conversions from an angle to radians and to a
// table entry, and the three rotations that read the table. The fixture rebuilds the global
// SinCosTable before each of its tests; the conversion tests run without it. The rotation tests go
// from bitwise copying, through quarter turns within a tolerance, to exact agreement with formulas
// over table entries.
class TrigTables : public ::testing::Test {
 protected:
  void SetUp() override { BuildSinCosTable(); }
};

TEST_F(TrigTables, ExactAndNearlyZeroEntries) {
  EXPECT_EQ(SinCosTable.sine[0], 0.0);
  EXPECT_EQ(SinCosTable.cosine[0], 1.0);
  EXPECT_EQ(SinCosTable.sine[90], 1.0);
  // Zero in exact arithmetic, but the radians are a rounded value: tiny, not zero.
  for (int i : {90, 270, 450, 630}) {
    // Rules out entries snapped to zero; the rotation test at 360 degrees depends on such a
    // residue.
    EXPECT_NE(SinCosTable.cosine[i], 0.0) << i;
    EXPECT_LT(std::fabs(SinCosTable.cosine[i]), 1e-15) << i;
  }
  for (int i : {180, 360, 540}) {
    EXPECT_NE(SinCosTable.sine[i], 0.0) << i;
    EXPECT_LT(std::fabs(SinCosTable.sine[i]), 1e-14) << i;
  }
  EXPECT_NEAR(SinCosTable.sine[30], 0.5, 1e-12);
  EXPECT_NEAR(SinCosTable.cosine[60], 0.5, 1e-12);
}

TEST_F(TrigTables, SecondTurnRepeatsTheFirstAndRebuildingChangesNothing) {
  // This must be a copy, since the rebuild below overwrites the global. The rebuild has to match
  // exactly, while the two turns may differ by rounding.
  const SinCosRecord first = SinCosTable;
  for (int i = 0; i < 360; ++i) {
    EXPECT_NEAR(SinCosTable.sine[i + 360], SinCosTable.sine[i], 1e-12) << i;
    EXPECT_NEAR(SinCosTable.cosine[i + 360], SinCosTable.cosine[i], 1e-12) << i;
  }
  EXPECT_NEAR(SinCosTable.cosine[719], SinCosTable.cosine[359], 1e-12);
  BuildSinCosTable();
  EXPECT_EQ(SinCosTable.sine, first.sine);
  EXPECT_EQ(SinCosTable.cosine, first.cosine);
}

// The sign is lost here, so the direction of a negative angle has to come from the entry
// AngleIndex picks.
TEST(DegToRad, TakesTheMagnitude) {
  EXPECT_EQ(DegToRad(180), DegToRad(-180));
  EXPECT_NEAR(DegToRad(180), 3.14159265358979, 1e-13);
  EXPECT_EQ(DegToRad(0), 0.0);
}

// Entries 0 to 719 are used as they are, so 360 does not fold to 0. Beyond them whole turns are
// removed or added: 1000 - 720 = 280 and -1000 + 1080 = 80.
TEST(AngleIndex, MapsAnglesToTableEntries) {
  struct Case {
    std::int16_t angle;
    int index;
  };
  const Case cases[] = {
      {0, 0},    {1, 1},      {359, 359},  {360, 360},  {719, 719},  // non-negative: direct
      {-1, 359}, {-90, 270},  {-359, 1},   {-360, 0},                // negative: a turn up
      {720, 0},  {1000, 280}, {-361, 359}, {-1000, 80},              // outside: same direction
  };
  for (const Case& c : cases) EXPECT_EQ(AngleIndex(c.angle), c.index) << c.angle;
}

using Rotation = void (*)(std::int16_t, Real, Real, Real, Real&, Real&, Real&);

struct Turn {
  const char* name;
  Rotation rotate;
};
const Turn kTurns[] = {{"RotateX", RotateX}, {"RotateY", RotateY}, {"RotateZ", RotateZ}};

TEST_F(TrigTables, AngleZeroAndMinus360CopyTheInputsBitForBit) {
  // Values chosen to expose rounding: x lies just above the double nearest 0.1, and z would vanish
  // if added to either of the others.
  const Real x = 0.1 + 1e-17, y = -12345.678901234, z = 3.0e-300;
  for (const Turn& t : kTurns) {
    for (std::int16_t angle : {std::int16_t{0}, std::int16_t{-360}}) {
      // Starting at 1, which matches no input, shows up an output that was not written.
      Real a = 1, b = 1, c = 1;
      t.rotate(angle, x, y, z, a, b, c);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(x)) << t.name;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(b), std::bit_cast<std::uint64_t>(y)) << t.name;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(c), std::bit_cast<std::uint64_t>(z)) << t.name;
    }
  }
}

TEST_F(TrigTables, QuarterTurnsFollowTheAxisConventions) {
  struct Case {
    Rotation rotate;
    std::int16_t angle;
    Real in[3];
    Real out[3];
  };
  const Case cases[] = {
      {RotateZ, 90, {1, 0, 0}, {0, 1, 0}},    // x towards y
      {RotateX, 90, {0, 1, 0}, {0, 0, 1}},    // y towards z
      {RotateY, 90, {0, 0, 1}, {1, 0, 0}},    // z towards x
      {RotateZ, -90, {1, 0, 0}, {0, -1, 0}},  // entry 270
      {RotateX, 180, {0, 2, 3}, {0, -2, -3}}, {RotateY, 270, {5, 7, 0}, {0, 7, 5}},
  };
  for (const Case& c : cases) {
    Real out[3];
    c.rotate(c.angle, c.in[0], c.in[1], c.in[2], out[0], out[1], out[2]);
    // The tolerance absorbs the nearly zero entries: RotateY by 270 leaves 5 * cosine[270] in x
    // instead of 0.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-14) << "angle " << c.angle << " coordinate " << k;
  }
}

TEST_F(TrigTables, TheAxisCoordinatePassesThroughAndTheOthersUseTheTable) {
  // 360 is entry 360, not 0, so it computes: the tiny sine of 360 degrees shows up.
  Real x, y, z;
  // With y = 1 and z = 0 the outputs are the bare cosine and sine entries.
  RotateX(360, 7, 1, 0, x, y, z);
  EXPECT_EQ(x, 7.0);
  EXPECT_EQ(y, SinCosTable.cosine[360]);
  EXPECT_EQ(z, SinCosTable.sine[360]);
  EXPECT_NE(z, 0.0);

  // At 37 degrees neither factor is 0 or 1, so a swapped term or wrong sign shows. The comparisons
  // are exact, so the order of operations matters too.
  const Real s = SinCosTable.sine[37], c = SinCosTable.cosine[37];
  RotateY(37, 2, 9, 3, x, y, z);
  EXPECT_EQ(x, 2 * c + 3 * s);
  EXPECT_EQ(y, 9.0);
  EXPECT_EQ(z, -(2 * s) + 3 * c);
  RotateZ(37, 2, 9, 3, x, y, z);
  EXPECT_EQ(x, 2 * c - 9 * s);
  EXPECT_EQ(y, 2 * s + 9 * c);
  EXPECT_EQ(z, 3.0);
}

}  // namespace
