// The five stored shapes of the vector-ball scene, 44 points each, and their depth spans.
// Ball i of one shape travels to ball i of the next, so the order of the points matters.
#pragma once
#include <array>
#include <cstdint>

#include "effects/trig_tables.hpp"

constexpr int BallCount = 44;
constexpr int ObjectCount = 5;

using BallObject = std::array<Point3, BallCount>;  // ball i at index i - 1

// Shapes 1 to 5 at indices 0 to 4: cloud, cube, oval with bar, three rings, the word KEST.
extern const std::array<BallObject, ObjectCount> BallObjects;
extern const std::array<std::int16_t, ObjectCount> ObjectDepthSpans;

// The 1-based accessors the scene uses.
inline const Point3& ObjectPoint(int object, int ball) { return BallObjects[object - 1][ball - 1]; }
inline std::int16_t ObjectDepthSpan(int object) { return ObjectDepthSpans[object - 1]; }
