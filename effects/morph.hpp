// Morphing between two stored shapes: every ball travels in a straight line from its place in
// one shape to its place in the next, in equal steps, shown unturned while the angles stand still.
#pragma once
#include <cstdint>

// Sets up a morph from shape `from` to shape `to` (1..5): its length, the new depth span and
// the per-ball steps. The caller sets `morphing`.
void StartMorph(std::int16_t from, std::int16_t to);
// One morph frame; after the last it makes `to` the current shape and clears `morphing`.
void MorphStep(std::int16_t from, std::int16_t to);
