// The row step and the tick scheduler. A 50 Hz timer interrupt either mixes the next output
// buffer or, once the sound interrupt has started the other buffer, computes the next row; every
// buffer holds exactly one row, so the song's pace follows from the buffer length.
#pragma once
#include <array>
#include <cstdint>

#include "platform/interrupts.hpp"
#include "player/module.hpp"

using Procedure = void (*)();

// --- timing ---
constexpr std::uint16_t TimerRate = 50;  // Hz
// The 8253's input clock as the program divides it; the chip itself counts at 1193182 Hz.
constexpr std::uint32_t TimerDivisorClockHz = 1193180;
// The divisor InstallTimer programs for `rate` Hz: the low 16 bits of the quotient (0 for 0).
constexpr std::uint16_t TimerDivisorFor(std::uint16_t rate) {
  return static_cast<std::uint16_t>(rate == 0 ? 0 : TimerDivisorClockHz / rate);
}

constexpr std::uint16_t MixBufferFrames = 4000;  // the most one buffer holds

// RowUnits * SamplesPerUnit, low 16 bits, raised to `least` or lowered to `most`.
void SetSamplesPerBuffer(std::uint16_t least, std::uint16_t most);
// What a module starts with: speed 6, tempo 125, the buffer length of the current MixRate.
void StartSongTiming();

// The scheduler's two phases: the next tick mixes a buffer, or waits for MixRequest.
enum class Phase : std::uint8_t { mix, wait };

// --- channels (their records are in Channels, player_state.hpp) ---
enum class SlideKind : std::uint8_t { none, up, down };
struct ChannelState {
  std::uint8_t instrument = 0;     // the instrument the channel plays; 0 before its first note
  std::uint8_t newInstrument = 0;  // this row's cell's instrument number; 0 when none
  std::uint16_t period = 0;        // period of the channel's last note
  SlideKind slideKind = SlideKind::none;
  std::int32_t slideUp = 0;
  std::int32_t slideDown = 0;
  bool operator==(const ChannelState&) const = default;
};

// The cell of channel `channel` (1..8) in row `row` (1..64) of CurrentPattern; no other values.
PatternCell CellAt(std::uint16_t row, int channel);

// Programs the 8253 to `rate` Hz and puts `handler` on the timer vector; the previous handler
// moves to vector 71h, where it stays callable.
void InstallTimer(pc::InterruptProcedure handler, std::uint16_t rate);
// The standard timer rate and the previous handler come back.
void RemoveTimer();
// The timer interrupt handler.
void TimerTick();
// One scheduler step: mix a buffer, or compute the next row once the sound interrupt asked.
void RunScheduler();
// The row handler: the next row (and pattern), instrument triggers and effect set-up.
void AdvanceRow();
