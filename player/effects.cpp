// Effect commands and the period and step tables. Only the commands 1, 2, 9, B, C, D, EC and F act.
#include "player/effects.hpp"

#include <algorithm>

#include "player/mixer.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"

// No entry between 1078 and 961, and the last is 30: 70 entries, not 72.
const std::array<std::uint16_t, PeriodCount + 1> PeriodTable = {
    0,   1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 961, 907, 856, 808, 763, 720, 679, 641,
    605, 571,  539,  509,  480,  453,  428,  404,  381,  360,  340, 321, 303, 286, 270, 254, 240, 227,
    214, 202,  191,  180,  170,  160,  151,  143,  135,  127,  120, 113, 107, 101, 95,  90,  85,  80,
    76,  71,   67,   64,   60,   57,   54,   51,   48,   45,   43,  40,  38,  36,  34,  32,  30,
};

// Entry 12 is one byte per four output samples; the octave entries from 24 up sit one below the
// power of two.
const std::array<std::uint32_t, StepCount + 1> StepTable = {
    0,       8679,    9195,    9742,    10321,   10935,   11585,   12274,   13004,   13777,   14596,   15464,   16384,
    17358,   18390,   19484,   20642,   21870,   23170,   24548,   26008,   27554,   29193,   30928,   32767,   34716,
    36780,   38967,   41284,   43739,   46340,   49096,   52015,   55108,   58385,   61857,   65535,   69433,   73562,
    77936,   82570,   87480,   92681,   98193,   104031,  110217,  116771,  123715,  131071,  138866,  147123,  155871,
    165140,  174959,  185363,  196385,  208064,  220436,  233543,  247430,  262143,  277732,  294246,  311743,  330281,
    349920,  370727,  392771,  416127,  440871,  467087,  494861,  524287,  555463,  588492,  623486,  660561,  699840,
    741455,  785543,  832255,  881743,  934175,  989724,  1048575, 1110927, 1176986, 1246974, 1321123, 1399681, 1482910,
    1571088, 1664510, 1763487, 1868349, 1979448, 2097151, 2221854, 2353973, 2493948,
};

namespace {

// num / den rounded to the nearest integer, exact halves to the even neighbour; den > 0.
std::int64_t RoundHalfEven(std::int64_t num, std::int64_t den) {
  std::int64_t q = num / den;
  const std::int64_t r = num % den;
  const std::int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > den || (twice == den && q % 2 != 0)) q += num < 0 ? -1 : 1;
  return q;
}

// The step difference across `entries` table entries from the channel's period, per row.
std::int32_t SlideAmount(std::uint16_t period, int entries) {
  const int n = NoteIndexOf(period);
  if (n < 0) return 0;  // no note to slide from
  const int target = std::clamp(n + entries, 1, PeriodCount);
  const std::int64_t a = StepForPeriod(PeriodTable[n]);
  const std::int64_t b = StepForPeriod(PeriodTable[target]);
  // Speed 0 has no per-tick share: the whole difference goes into the one row.
  return static_cast<std::int32_t>(RoundHalfEven(b - a, Speed == 0 ? 1 : Speed));
}

}  // namespace

std::int16_t NoteIndexOf(std::uint16_t period) {
  for (int i = 1; i <= PeriodCount; ++i)
    if (PeriodTable[i] < period) return static_cast<std::int16_t>(i);
  return -1;
}

std::uint32_t StepAt(int k) {
  if (k >= 1 && k <= StepCount) return StepTable[k];
  if (k < 1) {
    const int octaves = (1 - k + 11) / 12;
    return octaves >= 32 ? 0 : StepTable[k + 12 * octaves] >> octaves;
  }
  const int octaves = (k - StepCount + 11) / 12;
  const std::uint64_t step = octaves >= 32 ? ~std::uint64_t{0} : std::uint64_t{StepTable[k - 12 * octaves]} << octaves;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(step, 0xFFFFFFFF));
}

std::uint32_t StepForPeriod(std::uint16_t period) {
  const int i = NoteIndexOf(period);
  if (i < 0) return 0;
  return StepAt(i + 13 - static_cast<int>(PitchShift));
}

void SetupEffect(int channel) {
  const PatternCell cell = CellAt(CellRow, channel);
  const std::uint8_t x = cell.parameter();
  ChannelState& state = Channels[channel];
  Voice& voice = Voices[channel];
  switch (cell.command()) {
    case 0x1:
      state.slideKind = SlideKind::up;
      state.slideUp = SlideAmount(state.period, x);
      break;
    case 0x2:
      state.slideKind = SlideKind::down;
      state.slideDown = SlideAmount(state.period, -x);
      break;
    case 0x9:
      voice.position = std::uint32_t{x} << 24;  // x * 256 bytes, fraction 0
      break;
    case 0xB:
      SongRow = RowsPerPattern;
      SongPosition = x;
      break;
    case 0xC: voice.volume = x; break;
    case 0xD: SongRow = RowsPerPattern; break;
    case 0xE:
      if ((x >> 4) == 0xC) voice.volume = 0;  // note cut at once; the low nibble plays no part
      break;
    case 0xF:
      if (x < 16) {
        Speed = x;
      } else {
        Tempo = x;
        SamplesPerUnit = static_cast<std::uint16_t>(MixRate / (x * 4));
      }
      RowUnits = static_cast<std::uint16_t>(Speed * 105 / 10);
      SetSamplesPerBuffer(40, MixBufferFrames);
      break;
    default: break;
  }
}

void UpdateChannels() {
  for (int c = 1; c <= ChannelCount; ++c) {
    ChannelState& state = Channels[c];
    Voice& voice = Voices[c];
    if (state.newInstrument != 0) {
      state.period = CellAt(CellRow, c).period();
      voice.step = StepForPeriod(state.period);
    }
    const Instrument& in = InstrumentOf(state.instrument);
    voice.loopStart = in.repeatStart;
    voice.loopLength = in.repeatLength;
    if (state.slideKind == SlideKind::up) voice.step += static_cast<std::uint32_t>(state.slideUp);
    if (state.slideKind == SlideKind::down) voice.step += static_cast<std::uint32_t>(state.slideDown);
  }
}
