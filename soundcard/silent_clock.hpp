// Block timing when nothing plays the blocks: without a usable card, or when the user asked for
// no sound, each block "plays" for the time the card would need for it, counted on the 50 Hz
// player timer. A block's end is taken at the first timer tick at or after it, before the tick's
// scheduler step, and each next block starts where the last one ended, so the song keeps its
// pace to the sample over any length of time: rows advance and the show stays in step, in silence.
#pragma once
#include <cstdint>

#include "platform/interrupts.hpp"

// Starts timing a block of `frames` frames at the current time constant.
void StartSilentBlock(std::uint16_t frames);
// The timer handler while the output is silent: the block ends that fell due, then TimerTick.
void SilentTimerTick();
// The handler StartPlayback installs on the timer: TimerTick with a card, else SilentTimerTick.
pc::InterruptProcedure PlaybackTimerHandler();
void ResetSilentClock();
// Emulated time the silent clock has counted, in nanoseconds, and the block ends it has timed.
std::int64_t SilentClockNanoseconds();
std::uint32_t SilentBlockEnds();
