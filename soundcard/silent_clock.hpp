// Block timing when nothing plays the blocks: without a usable card, or when the user asked for
// no sound, each block "plays" for the time the card would need for it, counted on the 50 Hz
// player timer. A block's end is taken at the first timer tick at or after it, before the tick's
// scheduler step, and each next block starts where the last one ended, so the song keeps its
// pace to the sample over any length of time: rows advance and the show stays in step, in silence.
#pragma once
#include <cstdint>

#include "platform/interrupts.hpp"

// The clock's count, in units of one 8253 input clock times one DSP microsecond.
struct SilentClockState {
  std::int64_t now = 0;       // advanced by each tick
  std::int64_t blockEnd = 0;  // when the running block ends
  bool blockRunning = false;
  bool endingBlock = false;  // inside a block end: the next block starts where it ended
  std::uint32_t blockEnds = 0;
  bool operator==(const SilentClockState&) const = default;
};

// Starts timing a block of `frames` frames at the current time constant.
void StartSilentBlock(std::uint16_t frames);
// The timer handler while the output is silent: the block ends that fell due, then TimerTick.
void SilentTimerTick();
// The handler StartPlayback installs on the timer: TimerTick with a card, else SilentTimerTick.
pc::InterruptProcedure PlaybackTimerHandler();
// Emulated time the silent clock has counted, in nanoseconds, and the block ends it has timed.
std::int64_t SilentClockNanoseconds();
std::uint32_t SilentBlockEnds();
