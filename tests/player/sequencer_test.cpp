// The row step, the buffer-length arithmetic, the scheduler's two phases and the timer on the
// emulated 8253 and vectors 8 and 71h.
#include <gtest/gtest.h>

#include "platform/interrupts.hpp"
#include "platform/ports.hpp"
#include "tests/player/player_fixture.hpp"

namespace {

using testing_pc::ModuleBuilder;
using testing_pc::PlayerTest;
using testing_pc::Ramp;
using testing_pc::Sample;

// Steps the song by hand and checks the timing, voice and channel state it leaves, then does the
// same one level up for the scheduler and for the timer interrupt. AdvanceRow moves position and
// row, copies a pattern when a new position begins and reads the row's cells; UpdateChannels then
// sets the pitch, and NextRow does both. The scheduler alternates between mixing a buffer and
// computing the next row, and the timer tick calls it. All of this works on globals, so a module
// has to be loaded before rows are played, and a replacement mixer goes in after the load, which
// picks its own.
class Sequencer : public PlayerTest {};

TEST_F(Sequencer, BufferLengthAtModuleStartForEachRate) {
  struct Case {
    std::uint16_t rate, samplesPerUnit, samplesPerBuffer;
  };
  // At tempo 125 a unit is rate / 500 samples, rounded down: 13333 / 500 gives 26. Speed 6 makes
  // 63 units, so the buffer is 26 * 63 = 1638.
  for (const Case c : {Case{8000, 16, 1008}, Case{10000, 20, 1260}, Case{13333, 26, 1638}, Case{16666, 33, 2079},
                       Case{22222, 44, 2772}}) {
    MixRate = c.rate;
    // Values other than the defaults, to show that the start of a song sets speed and tempo again.
    Speed = 1;
    Tempo = 200;
    StartSongTiming();
    EXPECT_EQ(Speed, 6);
    EXPECT_EQ(Tempo, 125);
    EXPECT_EQ(RowUnits, 63);
    EXPECT_EQ(SamplesPerUnit, c.samplesPerUnit) << c.rate;
    EXPECT_EQ(SamplesPerBuffer, c.samplesPerBuffer) << c.rate;
  }
}

TEST_F(Sequencer, StartTimingClampsTo100And4000) {
  MixRate = 1000;  // 2 per unit: 126 frames
  StartSongTiming();
  EXPECT_EQ(SamplesPerBuffer, 126);
  MixRate = 700;  // 1 per unit: 63, raised
  StartSongTiming();
  EXPECT_EQ(SamplesPerBuffer, 100);
  MixRate = 40000;  // 80 per unit: 5040, lowered
  StartSongTiming();
  EXPECT_EQ(SamplesPerBuffer, 4000);
}

// Effect F from a row of a module, one row per command.
TEST_F(Sequencer, EffectFSetsSpeedOrTempoAndTheClampedBufferLength) {
  // The expected values fit rate / (4 * tempo) samples per unit and 10.5 units per speed step,
  // both rounded down. Tempo 16 at 22222 Hz gives 347, speed 15 gives 157, and the product 54479
  // is lowered to 4000. Parameters up to 0x0F set the speed, those from 0x10 the tempo. F00 gives
  // no units at all, and here the lower limit is 40, not the 100 of the song start.
  struct Case {
    const char* what;
    std::uint16_t rate;
    std::vector<std::uint8_t> params;  // one F command per row
    std::uint8_t speed, tempo;
    std::uint16_t samplesPerUnit, rowUnits, samplesPerBuffer;
  };
  const Case cases[] = {
      {"speed 6 tempo 125", 22222, {0x06, 0x7D}, 6, 125, 44, 63, 2772},
      {"F00", 22222, {0x00}, 0, 125, 44, 0, 40},
      {"tempo 16 speed 15", 22222, {0x0F, 0x10}, 15, 16, 347, 157, 4000},
      {"tempo 255 at 8000 Hz", 8000, {0xFF}, 6, 255, 7, 63, 441},
      {"speed 1", 22222, {0x01}, 1, 125, 44, 10, 440},
      {"tempo 32", 22222, {0x20}, 6, 32, 173, 63, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Speed and tempo are globals, so the last case's commands would otherwise carry over into
    // this one.
    const testing_pc::FreshMachine machine(ConfigFor(dir));  // each case from power-on
    StartUp();
    ModuleBuilder b;
    for (std::size_t i = 0; i < c.params.size(); ++i) b.cell(0, static_cast<int>(i) + 1, 2, 0, 0, 0xF, c.params[i]);
    ASSERT_TRUE(Load(b));
    // The rate must be in place before StartSongTiming, which computes the buffer length from it.
    MixRate = c.rate;
    StartSongTiming();
    for (std::size_t i = 0; i < c.params.size(); ++i) NextRow();
    EXPECT_EQ(Speed, c.speed);
    EXPECT_EQ(Tempo, c.tempo);
    EXPECT_EQ(SamplesPerUnit, c.samplesPerUnit);
    EXPECT_EQ(RowUnits, c.rowUnits);
    EXPECT_EQ(SamplesPerBuffer, c.samplesPerBuffer);
  }
}

// Position and row after each AdvanceRow, for a song of a few positions.
TEST_F(Sequencer, RowsAndPositionsAdvanceThroughTheOrderList) {
  ModuleBuilder b;
  b.order({2, 0, 1}).patternCount(3).instrument(1, Sample(Ramp(200)));
  b.cell(2, 1, 1, 428, 1).cell(0, 1, 1, 428, 1).cell(1, 1, 1, 428, 1);
  ASSERT_TRUE(Load(b));
  struct Step {
    std::uint16_t position, row;
  };
  std::vector<Step> seen;
  // Four patterns of 64 rows and one row more: three positions, the wrap to position 1, and the
  // first row of position 2.
  for (int i = 0; i < 64 * 4 + 1; ++i) {
    AdvanceRow();
    if (SongRow == 1 || SongRow == 64) seen.push_back({SongPosition, SongRow});
  }
  const std::vector<std::pair<int, int>> want = {{1, 1},  {1, 64}, {2, 1},  {2, 64}, {3, 1},
                                                 {3, 64}, {1, 1},  {1, 64}, {2, 1}};
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].position, want[i].first) << i;
    EXPECT_EQ(seen[i].row, want[i].second) << i;
  }
}

TEST_F(Sequencer, PatternOfEachPositionIsCopied) {
  ModuleBuilder b;
  b.order({2, 0}).patternCount(3).cell(2, 1, 3, 0x123, 5).cell(0, 1, 3, 0x321, 6);
  ASSERT_TRUE(Load(b));
  // The load leaves position and row at 0, so the first step enters position 1, row 1.
  AdvanceRow();
  EXPECT_EQ(CellAt(1, 3).period(), 0x123);
  EXPECT_EQ(Channels[3].newInstrument, 5);
  // 63 steps finish the pattern and the 64th enters the next position.
  for (int i = 0; i < 64; ++i) AdvanceRow();
  EXPECT_EQ(SongPosition, 2);
  EXPECT_EQ(CellAt(1, 3).period(), 0x321);
  EXPECT_EQ(Channels[3].newInstrument, 6);
}

TEST_F(Sequencer, SongLengthZeroWithLoopRepeatsTheFirstPattern) {
  ModuleBuilder b;
  b.order({1, 0}).songLength(0).patternCount(2).cell(1, 1, 1, 300, 2);
  ASSERT_TRUE(Load(b));
  // One step into the pattern and 63 to its last row, so each round begins with a pattern change.
  // Position 2 would already be past length 0, which brings the song back to 1.
  for (int round = 0; round < 3; ++round) {
    AdvanceRow();
    EXPECT_EQ(SongPosition, 1);
    EXPECT_EQ(Channels[1].newInstrument, 2);
    for (int i = 0; i < 63; ++i) AdvanceRow();
  }
}

TEST_F(Sequencer, ShowMovingThePositionBackTakesEffectAtThePatternChange) {
  std::vector<std::uint8_t> order(30);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
  ModuleBuilder b;
  b.order(order);
  for (int p = 0; p < 30; ++p) b.cell(p, 1, 1, static_cast<std::uint16_t>(100 + p), 1);
  ASSERT_TRUE(Load(b));
  // 24 whole patterns and one row lead to position 25, whose pattern 24 has period 100 + 24 = 124
  // in row 1.
  for (int i = 0; i < 24 * 64 + 1; ++i) AdvanceRow();
  ASSERT_EQ(SongPosition, 25);
  ASSERT_EQ(SongRow, 1);
  // The playing pattern is a copy, so the new position matters only at the next change, which
  // steps on from it to position 2 and period 101.
  SongPosition = 1;  // the show's rule
  for (int row = 2; row <= 64; ++row) {
    AdvanceRow();
    ASSERT_EQ(SongRow, row);
  }
  EXPECT_EQ(CellAt(1, 1).period(), 124) << "position 25's pattern plays to its end";
  AdvanceRow();
  EXPECT_EQ(SongPosition, 2);
  EXPECT_EQ(CellAt(1, 1).period(), 101);
}

TEST_F(Sequencer, PatternBreakStillPlaysTheRestOfItsRow) {
  ModuleBuilder b;
  b.order({0, 1}).patternCount(2);
  for (int ch = 2; ch <= 4; ++ch) b.instrument(ch, Sample(Ramp(100), static_cast<std::uint8_t>(10 * ch)));
  // The break is in channel 1, so the three channels after it show whether the rest of the row is
  // still read.
  b.cell(0, 1, 1, 0, 0, 0xD, 0);
  b.cell(0, 1, 2, 428, 2).cell(0, 1, 3, 404, 3, 0xC, 33).cell(0, 1, 4, 381, 4, 0x9, 0);
  b.cell(1, 1, 1, 500, 2);
  ASSERT_TRUE(Load(b));
  NextRow();
  // The break works by moving to row 64, which makes the next step a pattern change.
  EXPECT_EQ(SongRow, 64);
  EXPECT_EQ(Channels[2].instrument, 2);
  EXPECT_EQ(Channels[2].period, 428);
  // The row's volume command replaces instrument 3's own volume of 30.
  EXPECT_EQ(Voices[3].volume, 33u);
  EXPECT_EQ(Channels[4].period, 381);
  EXPECT_EQ(Voices[4].sample, CurrentModule.instruments[4].data);
  NextRow();
  EXPECT_EQ(SongPosition, 2);
  EXPECT_EQ(SongRow, 1);
  EXPECT_EQ(Channels[1].period, 500);
}

TEST_F(Sequencer, TriggerSetsTheVoiceFromTheInstrument) {
  for (bool stereo : {false, true}) {
    const testing_pc::FreshMachine machine(ConfigFor(dir));  // each case from power-on
    StartUp();
    StereoEnabled = stereo;
    ModuleBuilder b;
    b.eightChannels();
    for (int ch = 1; ch <= 8; ++ch) {
      // Lengths from 42 to 56 and volumes from 1 to 8 differ for each channel, so a voice set from
      // the wrong instrument is noticed.
      b.instrument(ch, Sample(Ramp(40 + 2 * ch), static_cast<std::uint8_t>(ch)));
      b.cell(0, 1, ch, 428, static_cast<std::uint8_t>(ch));
    }
    ASSERT_TRUE(Load(b));
    // A leftover position, to show that the trigger starts the sample from its beginning.
    for (int ch = 1; ch <= 8; ++ch) Voices[ch].position = 0x12345;
    AdvanceRow();
    for (int ch = 1; ch <= 8; ++ch) {
      SCOPED_TRACE(ch);
      const Voice& v = Voices[ch];
      // In mono all voices use the left routine; in stereo the table picks one by channel.
      EXPECT_EQ(v.mixRoutine, stereo ? StereoRoutineTable[ch] : &MixChannelLeft);
      EXPECT_EQ(v.sample, CurrentModule.instruments[ch].data);
      EXPECT_EQ(v.sampleEnd, 40u + 2 * ch);
      EXPECT_EQ(v.volume, static_cast<std::uint32_t>(ch));
      EXPECT_EQ(v.position, 0u);
      EXPECT_EQ(v.step, 0u) << "the pitch comes from UpdateChannels";
      EXPECT_EQ(Channels[ch].instrument, ch);
    }
  }
}

int g_endCalls = 0;
// Checks the order of the two end steps from inside the callback, which must still see the flag
// clear.
void CountEnd() {
  ++g_endCalls;
  EXPECT_FALSE(SongEnded) << "the callback runs before SongEnded is set";
}

TEST_F(Sequencer, SongWithoutLoopEndsOnceAndKeepsItsPattern) {
  ModuleBuilder b;
  b.order({0, 1}).patternCount(2).cell(1, 1, 1, 222, 3);
  ASSERT_TRUE(Load(b));
  LoopSong = false;
  g_endCalls = 0;
  EndCallback = CountEnd;
  // Both patterns take 128 steps, and the song may end only on the step after them.
  for (int i = 0; i < 128; ++i) AdvanceRow();
  EXPECT_EQ(g_endCalls, 0);
  EXPECT_FALSE(SongEnded);
  AdvanceRow();
  EXPECT_EQ(g_endCalls, 1);
  EXPECT_TRUE(SongEnded);
  // The position goes one past the length and stays there, with no new pattern copied. Row 1 of
  // pattern 1 is read again, hence instrument 3 below.
  EXPECT_EQ(SongPosition, 3);
  EXPECT_EQ(SongRow, 1);
  EXPECT_EQ(Channels[1].newInstrument, 3) << "row 1 of the unchanged pattern";
}

TEST_F(Sequencer, EndWithoutCallbackIsSafe) {
  ASSERT_TRUE(Load(ModuleBuilder{}));
  LoopSong = false;
  EndCallback = nullptr;
  // 64 rows and the step that ends the song, with no callback to call.
  for (int i = 0; i < 65; ++i) AdvanceRow();
  EXPECT_TRUE(SongEnded);
}

TEST_F(Sequencer, OrderEntriesOfUnloadedPatternsPlayEmpty) {
  ModuleBuilder b;
  // Only pattern 0 is loaded. Entry 9 is a slot without a pattern, and 200 is beyond the 128 slots
  // altogether.
  b.order({0, 9, 200, 0}).patternCount(1).cell(0, 1, 1, 428, 1).instrument(1, Sample(Ramp(100)));
  ASSERT_TRUE(Load(b));
  ASSERT_EQ(PatternCount, 1);
  AdvanceRow();
  EXPECT_EQ(Channels[1].newInstrument, 1);
  for (int position = 2; position <= 3; ++position) {
    for (int i = 0; i < 64; ++i) AdvanceRow();
    EXPECT_EQ(SongPosition, position);
    for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(Channels[ch].newInstrument, 0);
    // The copy must be cleared, or the rows of the position before would play again.
    EXPECT_TRUE(std::all_of(CurrentPattern.begin(), CurrentPattern.end(), [](std::uint8_t v) { return v == 0; }));
  }
}

TEST_F(Sequencer, NoPatternsAtAllPlaysSilence) {
  ModuleBuilder b;
  b.patternCount(0);
  ASSERT_TRUE(Load(b));
  ASSERT_EQ(PatternCount, 0);
  // 200 rows cross three pattern changes, so the empty pattern is also entered from a running
  // song.
  for (int i = 0; i < 200; ++i) NextRow();
  for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(Voices[ch].mixRoutine, &MixChannelSilent);
}

TEST_F(Sequencer, SongLongerThanTheOrderListWrapsAfterPosition128) {
  ModuleBuilder b;
  // The length byte says 200 but there are only 128 order entries, so the position must not follow
  // it past the list.
  b.order(std::vector<std::uint8_t>(128, 0)).songLength(200);
  ASSERT_TRUE(Load(b));
  for (int i = 0; i < 128 * 64; ++i) AdvanceRow();
  EXPECT_EQ(SongPosition, 128);
  AdvanceRow();
  EXPECT_EQ(SongPosition, 1);
}

TEST_F(Sequencer, InstrumentNumbersAbove31NameAnEmptyInstrument) {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(100))).cell(0, 1, 2, 428, 0x85);
  ASSERT_TRUE(Load(b));
  NextRow();
  // The channel keeps the number from the cell, 133, while the voice gets an empty sample instead
  // of an entry beyond the instrument table.
  EXPECT_EQ(Channels[2].instrument, 0x85);
  EXPECT_EQ(Voices[2].sampleEnd, 0u);
  EXPECT_TRUE(Voices[2].sample.isNull());
  EXPECT_EQ(Voices[2].loopLength, 0u);
  FillMixBufferMono();
  EXPECT_EQ(Voices[2].mixRoutine, &MixChannelSilent);
}

// --- the scheduler ---

int g_mixes = 0;
// Stands in for the real mixer and only counts, so the phases can be followed without buffers
// being filled.
void CountingMixer() { ++g_mixes; }

TEST_F(Sequencer, SchedulerAlternatesMixAndWaitPhases) {
  ASSERT_TRUE(Load(ModuleBuilder{}));
  NextRow();
  BufferMixer = CountingMixer;
  g_mixes = 0;
  SchedulerPhase = Phase::mix;
  MixRequest = false;

  RunScheduler();
  EXPECT_EQ(g_mixes, 1);
  EXPECT_EQ(SchedulerPhase, Phase::wait);
  RunScheduler();  // no request: nothing
  RunScheduler();
  EXPECT_EQ(g_mixes, 1);
  EXPECT_EQ(SongRow, 1);
  MixRequest = true;
  // The request is used up by computing row 2; its buffer is mixed only by the call after this
  // one.
  RunScheduler();  // computes the row, does not mix
  EXPECT_EQ(g_mixes, 1);
  EXPECT_EQ(SongRow, 2);
  EXPECT_FALSE(MixRequest);
  EXPECT_EQ(SchedulerPhase, Phase::mix);
  RunScheduler();
  EXPECT_EQ(g_mixes, 2);
  EXPECT_FALSE(SchedulerBusy);
}

TEST_F(Sequencer, BusySchedulerIsNotEnteredTwice) {
  BufferMixer = CountingMixer;
  g_mixes = 0;
  SchedulerBusy = true;
  RunScheduler();
  EXPECT_EQ(g_mixes, 0);
  // The phase must not move either, or the interrupted pass would go on in the wrong one.
  EXPECT_EQ(SchedulerPhase, Phase::mix);
}

// --- the timer ---

int g_ticks = 0;
std::vector<int> g_chainedAt;
// Counts before calling the tick, so a previous handler chained from it records the number of the
// current tick.
void CountedTimerTick() {
  ++g_ticks;
  TimerTick();
}
void PreviousHandler() { g_chainedAt.push_back(g_ticks); }

TEST_F(Sequencer, InstallTimerProgramsThe8253AndTheVectors) {
  const pc::InterruptVector bios = pc::GetIntVec(0x08);
  m.tracePorts();
  InstallTimer(TimerTick, TimerRate);
  ASSERT_EQ(m.trace.size(), 3u);
  // 0x36 selects counter 0, low byte then high byte, mode 3. The divisor is 1193182 / 50 = 23863,
  // or 0x5D37, sent as 0x37 and 0x5D.
  const std::vector<std::pair<int, int>> want = {{0x43, 0x36}, {0x40, 23863 & 0xFF}, {0x40, 23863 >> 8}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(m.trace[i].write);
    EXPECT_EQ(m.trace[i].port, want[i].first);
    EXPECT_EQ(m.trace[i].value, want[i].second);
  }
  EXPECT_EQ(m->pit().divisor(), 23863u);
  EXPECT_EQ(pc::GetIntVec(0x71), bios);
  EXPECT_EQ(pc::GetIntVec(0x08), pc::VectorFor(TimerTick));
  EXPECT_TRUE(pc::InterruptsEnabled());

  m.trace.clear();
  RemoveTimer();
  ASSERT_EQ(m.trace.size(), 3u);
  EXPECT_EQ(m.trace[0].value, 0x36);
  // A divisor of 0 counts as 65536 on the 8253, the PC's power-on rate.
  EXPECT_EQ(m.trace[1].value, 0);
  EXPECT_EQ(m.trace[2].value, 0);
  EXPECT_EQ(m->pit().divisor(), 65536u);
  EXPECT_EQ(pc::GetIntVec(0x08), bios);
  EXPECT_EQ(pc::GetIntVec(0x71), bios) << "vector 71h keeps the previous handler";
}

TEST_F(Sequencer, InstallTimerTwiceKeepsTheFirstPreviousHandler) {
  const pc::InterruptVector bios = pc::GetIntVec(0x08);
  InstallTimer(TimerTick, TimerRate);
  // Saving vector 8 again here would put TimerTick itself into vector 71h and lose the handler to
  // restore.
  InstallTimer(TimerTick, TimerRate);
  EXPECT_EQ(pc::GetIntVec(0x71), bios);
  RemoveTimer();
  EXPECT_EQ(pc::GetIntVec(0x08), bios);
  RemoveTimer();  // nothing left to remove
  EXPECT_EQ(pc::GetIntVec(0x08), bios);
}

TEST_F(Sequencer, RemoveWithoutInstallLeavesTheTimerAlone) {
  const pc::InterruptVector bios = pc::GetIntVec(0x08);
  m.tracePorts();
  RemoveTimer();
  // No port write at all, so a timer rate set by someone else survives.
  EXPECT_TRUE(m.trace.empty());
  EXPECT_EQ(pc::GetIntVec(0x08), bios);
}

TEST_F(Sequencer, PreviousHandlerRunsEvery58thTick) {
  SongEnded = true;  // the chain alone
  g_ticks = 0;
  g_chainedAt.clear();
  // Must be in vector 8 before the install, which moves it to 71h as the handler to chain to.
  pc::SetIntVec(0x08, pc::VectorFor(PreviousHandler));
  InstallTimer(CountedTimerTick, TimerRate);
  // Three chains of 58 ticks and one tick more, which leaves the counter at 1.
  for (int i = 0; i < 175; ++i) {
    m->advanceTo(m->pit().nextEdge());
    // An interrupt still in service would hold back the next tick. This includes the chained
    // ticks, whose PreviousHandler does nothing but record.
    ASSERT_EQ(m->pic().isr(), 0) << "end of interrupt after tick " << g_ticks;
  }
  EXPECT_EQ(g_ticks, 175);
  EXPECT_EQ(g_chainedAt, (std::vector<int>{58, 116, 174}));
  EXPECT_EQ(ChainCounter, 1);
}

TEST_F(Sequencer, TimerTickRunsTheSchedulerUnlessEndedOrBusy) {
  ASSERT_TRUE(Load(ModuleBuilder{}));
  NextRow();
  BufferMixer = CountingMixer;
  g_mixes = 0;
  InstallTimer(TimerTick, TimerRate);
  m->advanceTo(m->pit().nextEdge());
  EXPECT_EQ(g_mixes, 1);
  EXPECT_EQ(SchedulerPhase, Phase::wait);
  MixRequest = true;
  m->advanceTo(m->pit().nextEdge());
  EXPECT_EQ(SongRow, 2);
  // The tick before left the scheduler in its mix phase, so this tick and the one with SongEnded
  // set would each mix if they got through.
  SchedulerBusy = true;
  m->advanceTo(m->pit().nextEdge());
  EXPECT_EQ(g_mixes, 1);
  SchedulerBusy = false;
  SongEnded = true;
  m->advanceTo(m->pit().nextEdge());
  EXPECT_EQ(g_mixes, 1);
  SongEnded = false;
  m->advanceTo(m->pit().nextEdge());
  EXPECT_EQ(g_mixes, 2);
  RemoveTimer();
}

TEST_F(Sequencer, FiftyTicksASecondOnTheEmulatedClock) {
  // Keeps the scheduler out, so the ticks can be counted without a module.
  SongEnded = true;
  g_ticks = 0;
  InstallTimer(CountedTimerTick, TimerRate);
  const pc::Tick start = m->now();
  m->advanceTo(start + 10 * pc::kSecond);
  EXPECT_NEAR(g_ticks, 500, 1);
  RemoveTimer();
}

}  // namespace
