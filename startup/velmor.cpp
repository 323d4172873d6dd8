// The VELMOR module player.
#include "startup/velmor.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "player/control.hpp"
#include "player/module.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "soundcard/card_status.hpp"
#include "soundcard/dsp.hpp"
#include "startup/command_line.hpp"

namespace {

[[noreturn]] void Fail(const std::string& why) {
  pc::WriteLn("velmor: " + why);
  pc::Halt(1);
}

std::uint16_t BigEndianWords(const std::uint8_t* p) { return static_cast<std::uint16_t>(((p[0] << 8) | p[1]) * 2); }

// The row being played as the listener would name it. A jump in a row sets SongPosition for the
// step after it, so a step's position is the one the step before it left, moved on by one when
// the step starts a pattern.
struct RowName {
  int position = 0, pattern = 0, row = 0;
};

class RowWatch {
 public:
  // The row just computed, or nothing when no step was taken since the last look.
  std::optional<RowName> next() {
    if (SongRow == 0 || SongEnded || (looked_ && RowSteps == lastSteps_)) return std::nullopt;
    int position = SongPosition;
    // The first look sees the song's first step; a look that missed a step can only trust what
    // it sees.
    if (!looked_ || RowSteps - lastSteps_ == 1) {
      position = left_;
      if (CellRow == 1) position = position + 1 > std::min<int>(SongLength, OrderListLength) ? 1 : position + 1;
    }
    looked_ = true;
    lastSteps_ = RowSteps;
    left_ = SongPosition;
    return RowName{position, position >= 1 && position <= OrderListLength ? OrderList[position] : 0, CellRow};
  }

 private:
  int left_ = 0;  // SongPosition as the last step left it
  std::uint32_t lastSteps_ = 0;
  bool looked_ = false;
};

// The rows one pass of the song has played: a jump or break back onto one of them means the
// song would go round for ever from there.
class SongPass {
 public:
  // True when `row` was played before in this pass.
  bool repeats(const RowName& row) {
    const auto at = static_cast<std::size_t>(row.position) * (RowsPerPattern + 1) + static_cast<std::size_t>(row.row);
    if (at >= played_.size()) return false;
    const bool seen = played_[at];
    played_[at] = true;
    return seen;
  }

 private:
  std::bitset<(OrderListLength + 1) * (RowsPerPattern + 1)> played_;
};

std::string TraceLine(const RowName& row) {
  char text[32];
  std::snprintf(text, sizeof text, "%3d %3d %2d", row.position, row.pattern, row.row);
  return text;
}

std::string TimeText(std::uint64_t frames) {
  const std::uint64_t tenths = MixRate == 0 ? 0 : frames * 10 / MixRate;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
  return text;
}

std::string ProgressLine(const RowName& row, const std::string& time) {
  char text[96];
  std::snprintf(text, sizeof text, "position %3d/%-3d pattern %3d  row %2d  %s", row.position, SongLength, row.pattern,
                row.row, time.c_str());
  return text;
}

std::string TitleText() {
  std::string title = CurrentModule.title.substr(0, CurrentModule.title.find('\0'));
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title.empty() ? "(untitled)" : title;
}

// The last row's block is still playing; it ends by itself and starts nothing.
void WaitForLastBlock() {
  pc::Delay(static_cast<std::uint32_t>(std::uint64_t{SamplesPerBuffer} * 1000 / std::max<std::uint16_t>(MixRate, 1)) +
            40);
}

}  // namespace

std::optional<std::string> ModuleProblem(const std::string& name) {
  constexpr std::uint32_t SignatureEnd = 1084;  // the loader reads the signature first
  pc::DosFile file;
  if (!pc::OpenFile(file, name)) return "cannot open " + name;
  const std::uint32_t size = pc::FileSize(file);
  if (size < SignatureEnd) {
    pc::CloseFile(file);
    return name + " is not a module: " + std::to_string(size) + " bytes is shorter than a module header";
  }
  std::uint8_t header[SignatureEnd];
  pc::Seek(file, 0);
  pc::BlockRead(file, header, SignatureEnd);
  pc::CloseFile(file);

  const std::string_view signature(reinterpret_cast<const char*>(header + 1080), 4);
  const bool wide = signature == "M.K." || signature == "FLT4" || signature == "8CHN";
  const int instruments = wide ? InstrumentSlots : 15;
  const std::uint32_t headerBytes = wide ? 1084 : 600;
  const std::uint32_t patternBytes = wide && signature == "8CHN" ? 2048 : 1024;
  std::uint32_t sampleBytes = 0, blocks = 0;
  for (int i = 1; i <= instruments; ++i) {
    const std::uint16_t length = BigEndianWords(header + 42 + 30 * (i - 1));
    sampleBytes += length;
    blocks += length != 0;
  }
  if (sampleBytes > size) return name + " is not a module: its samples need more bytes than the file has";
  const std::int64_t space = std::int64_t{size} - sampleBytes - headerBytes + 1;
  const auto patterns = static_cast<std::uint32_t>(std::clamp<std::int64_t>(space / patternBytes, 0, PatternSlots));
  if (headerBytes + patterns * patternBytes > size) return name + " is cut short: its last pattern runs past the end";
  // Every block the loader takes, each rounded up to whole paragraphs as the heap hands them out.
  const std::uint64_t needed = std::uint64_t{patterns} * PatternBytes + sampleBytes + 16ull * (patterns + blocks);
  if (needed > pc::MaxAvail()) return name + " does not fit in the player's memory";
  return std::nullopt;
}

void VelmorMain(const VelmorSettings& settings) {
  PlayerInit();
  ParseCommandLine();  // the player's sound options; -h ends with its help screen
  if (settings.module.empty()) Fail("no module named");
  if (const auto problem = ModuleProblem(settings.module)) Fail(*problem);

  SoundStartup();
  PrintCardStatus();
  DspReset();
  SetRowUnits(66);
  ApplyRatePreset(RatePresetNumber);
  if (StartModule(settings.module, NoOverride, NoOverride, static_cast<std::uint8_t>(RatePresetNumber)) != StartOk)
    Fail("cannot load " + settings.module);
  // The music follows this line: the host's recording begins with it.
  if (settings.onPlaybackStart) settings.onPlaybackStart();
  pc::WriteLn("Playing \"" + TitleText() + "\", " + std::to_string(ChannelCount) + " channels, " +
              std::to_string(SongLength) + " positions, " + std::to_string(MixRate) + " Hz " +
              (StereoEnabled ? "stereo" : "mono"));
  SetLoopSong(settings.loop);

  RowWatch watch;
  SongPass pass;
  std::uint64_t songFrames = 0;  // frames of the rows before the current one
  std::uint16_t rowFrames = 0;
  bool started = false;
  std::string progress;
  bool playing = false;
  for (;;) {
    if (playing && pc::KeyPressed()) break;
    if (SongEnded) {
      WaitForLastBlock();
      break;
    }
    // Row 1 is computed before playback starts: it is reported first, then the music begins.
    if (const auto row = watch.next()) {
      if (!settings.loop && pass.repeats(*row)) {
        // The row before it is playing; stopping now keeps the one that would repeat unheard.
        StopPlayback();
        if (!progress.empty()) pc::WriteLn();
        progress.clear();
        pc::WriteLn("velmor: the song goes back to position " + std::to_string(row->position) + ", row " +
                    std::to_string(row->row) + " from here; it was played once");
        WaitForLastBlock();
        break;
      }
      if (started) songFrames += rowFrames;
      started = true;
      rowFrames = SamplesPerBuffer;
      if (settings.trace) {
        if (!progress.empty()) pc::Write("\r" + std::string(progress.size(), ' ') + "\r");
        pc::WriteLn(TraceLine(*row));
      }
      if (settings.progress) {
        progress = ProgressLine(*row, TimeText(songFrames));
        pc::Write("\r" + progress);
      }
    }
    if (!playing) {
      StartPlayback();  // the song's end stops playback through EndCallback
      playing = true;
      continue;
    }
    // Rows move on at most once per timer tick (20 ms), so a 10 ms look misses none.
    pc::Delay(10);
  }
  if (!progress.empty()) pc::WriteLn();
  PlayerShutdown();
  pc::Halt(0);
}
