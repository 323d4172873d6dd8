// The silent block clock. Time is kept exactly, in units of one 8253 input clock times one DSP
// microsecond (1 / (1193182 * 1000000) s), so a timer tick and a block's length are both whole.
#include "soundcard/silent_clock.hpp"

#include <algorithm>

#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "soundcard/card_state.hpp"
#include "soundcard/dma_blocks.hpp"

namespace {
constexpr std::int64_t PitInputHz = 1193182;  // what the 8253 really counts
constexpr std::int64_t UnitsPerTick = std::int64_t{TimerDivisorFor(TimerRate)} * 1000000;
constexpr std::int64_t UnitsPerMicrosecond = PitInputHz;
constexpr auto& Clock = CardImage.SilentClock;
}  // namespace

void StartSilentBlock(std::uint16_t frames) {
  const std::int64_t start = Clock.endingBlock ? Clock.blockEnd : Clock.now;
  const std::int64_t microseconds = std::int64_t{std::max<std::uint16_t>(frames, 1)} * (256 - TimeConstant);
  Clock.blockEnd = start + microseconds * UnitsPerMicrosecond;
  Clock.blockRunning = true;
}

void SilentTimerTick() {
  Clock.now += UnitsPerTick;
  while (Clock.blockRunning && Clock.blockEnd <= Clock.now) {
    Clock.blockRunning = false;
    ++Clock.blockEnds;
    Clock.endingBlock = true;
    BlockFinished();
    Clock.endingBlock = false;
  }
  TimerTick();
}

pc::InterruptProcedure PlaybackTimerHandler() { return CardDriver.cardOutput ? TimerTick : SilentTimerTick; }

std::int64_t SilentClockNanoseconds() {
  return static_cast<std::int64_t>(static_cast<__int128>(Clock.now) * 1000 / PitInputHz);
}

std::uint32_t SilentBlockEnds() { return Clock.blockEnds; }
