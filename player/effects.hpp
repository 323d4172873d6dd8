// Effect commands and pitch. A note's period is placed on the semitone grid of PeriodTable, and the
// semitone index, moved by the mixing rate's PitchShift, picks a 16.16 step out of StepTable.
// Effects act once per row, since a whole row is mixed as one buffer.
#pragma once
#include <array>
#include <cstdint>

constexpr int PeriodCount = 70;
constexpr int StepCount = 99;

extern const std::array<std::uint16_t, PeriodCount + 1> PeriodTable;  // 1..70, strictly falling
extern const std::array<std::uint32_t, StepCount + 1> StepTable;      // 1..99, 16.16

// The smallest i in 1..70 with PeriodTable[i] < period, or -1 when there is none.
std::int16_t NoteIndexOf(std::uint16_t period);
// The step of the period's semitone at the current PitchShift; 0 when it has no semitone.
std::uint32_t StepForPeriod(std::uint16_t period);
// StepTable[k], reaching indexes outside 1..99 by whole octaves (halving or doubling).
std::uint32_t StepAt(int k);

// Sets up the effect of channel `channel` in the row being processed; after its trigger.
void SetupEffect(int channel);
// Pitch, loop and slides of every channel; once after every row step.
void UpdateChannels();
