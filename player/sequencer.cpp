// The row step, the tick scheduler and the timer it runs from.
#include "player/sequencer.hpp"

#include <algorithm>
#include <cstring>

#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/ports.hpp"
#include "player/effects.hpp"
#include "player/mixer.hpp"
#include "player/player_state.hpp"

namespace {
constexpr std::uint8_t TimerVector = 0x08;
constexpr std::uint8_t ChainVector = 0x71;
constexpr std::uint16_t ChainEvery = 58;  // 50 Hz / 58 is close to the standard 18.2 Hz

void ProgramTimer(std::uint16_t divisor) {
  pc::outb(0x43, 0x36);  // channel 0, low then high byte, mode 3, binary
  pc::outb(0x40, divisor & 0xFF);
  pc::outb(0x40, divisor >> 8);
}

void CopyPattern(std::uint8_t number) {
  // A position naming a pattern that was not loaded plays as an empty one.
  if (number < PatternCount && !CurrentModule.patterns[number].isNull())
    pc::Move(CurrentModule.patterns[number], CurrentPattern.data(), PatternBytes);
  else
    CurrentPattern.fill(0);
}
}  // namespace

void SetSamplesPerBuffer(std::uint16_t least, std::uint16_t most) {
  const auto product = static_cast<std::uint16_t>(RowUnits * SamplesPerUnit);
  SamplesPerBuffer = std::clamp(product, least, most);
}

void StartSongTiming() {
  Speed = 6;
  RowUnits = 63;
  Tempo = 125;
  SamplesPerUnit = MixRate / 500;
  SetSamplesPerBuffer(100, MixBufferFrames);
}

PatternCell CellAt(std::uint16_t row, int channel) {
  PatternCell cell;
  std::memcpy(cell.bytes, CurrentPattern.data() + (row - 1) * RowSlotBytes + (channel - 1) * 4, 4);
  return cell;
}

void InstallTimer(pc::InterruptProcedure handler, std::uint16_t rate) {
  const bool wasEnabled = pc::InterruptsEnabled();
  pc::DisableInterrupts();
  ProgramTimer(TimerDivisorFor(rate));
  // A second install keeps the handler saved by the first, so the chain never calls itself.
  if (!TimerInstalled) pc::SetIntVec(ChainVector, pc::GetIntVec(TimerVector));
  pc::SetIntVec(TimerVector, pc::VectorFor(handler));
  ChainCounter = 0;
  TimerInstalled = true;
  if (wasEnabled) pc::EnableInterrupts();
}

void RemoveTimer() {
  // Without an install, vector 71h holds no timer handler to put back.
  if (!TimerInstalled) return;
  const bool wasEnabled = pc::InterruptsEnabled();
  pc::DisableInterrupts();
  ProgramTimer(0);  // divisor 65536: the standard 18.2 Hz
  pc::SetIntVec(TimerVector, pc::GetIntVec(ChainVector));
  TimerInstalled = false;
  if (wasEnabled) pc::EnableInterrupts();
}

void TimerTick() {
  if (++ChainCounter >= ChainEvery) {
    ChainCounter = 0;
    pc::Registers regs;
    pc::Intr(ChainVector, regs);
  }
  if (!SchedulerBusy && !SongEnded) RunScheduler();
  pc::outb(0x20, 0x20);
}

void RunScheduler() {
  if (SchedulerBusy) return;
  SchedulerBusy = true;
  if (SchedulerPhase == Phase::mix) {
    BufferMixer();
    SchedulerPhase = Phase::wait;
  } else if (MixRequest) {
    AdvanceRow();
    UpdateChannels();
    MixRequest = false;
    SchedulerPhase = Phase::mix;
  }
  SchedulerBusy = false;
}

void AdvanceRow() {
  ++RowSteps;
  if (++SongRow > RowsPerPattern) SongRow = 1;
  if (SongRow == 1) {
    ++SongPosition;
    // OrderList has 128 entries; a longer song length ends the song there.
    const std::uint16_t lastPosition = std::min<std::uint16_t>(SongLength, OrderListLength);
    if (SongPosition >= 1 && SongPosition <= lastPosition) {
      CopyPattern(OrderList[SongPosition]);
    } else if (LoopSong) {
      SongPosition = 1;
      CopyPattern(OrderList[1]);
    } else {
      if (EndCallback) EndCallback();
      SongEnded = true;
    }
  }
  CellRow = SongRow;
  for (int c = 1; c <= ChannelCount; ++c) {
    const PatternCell cell = CellAt(CellRow, c);
    ChannelState& channel = Channels[c];
    channel.slideKind = SlideKind::none;
    channel.newInstrument = cell.instrument();
    if (channel.newInstrument != 0) {
      Voice& voice = Voices[c];
      const Instrument& in = InstrumentOf(channel.newInstrument);
      voice.mixRoutine = StereoEnabled ? StereoRoutineTable[c] : MixChannelLeft;
      channel.instrument = channel.newInstrument;
      voice.sample = in.data;
      voice.sampleEnd = in.length;
      voice.volume = in.volume;
      voice.position = 0;
    }
    SetupEffect(c);
  }
}
