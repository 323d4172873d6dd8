// The VELMOR module player.
#include "startup/velmor.hpp"

#include <algorithm>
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

struct VelmorSettings {
  std::string module;
  bool loop = false;
  bool trace = false;
  bool progress = false;
};

VelmorSettings ReadArguments() {
  VelmorSettings s;
  for (int n = 1; n <= pc::ParamCount(); ++n) {
    const std::string argument = pc::ParamStr(n);
    const std::string upper = UpperCase(argument);
    if (upper == "/LOOP") s.loop = true;
    else if (upper == "/NOLOOP") s.loop = false;
    else if (upper == "/TRACE") s.trace = true;
    else if (upper == "/PROGRESS") s.progress = true;
    else if (s.module.empty() && !argument.empty() && argument[0] != '-' && argument[0] != '/') s.module = argument;
  }
  return s;
}

[[noreturn]] void Fail(const std::string& why) {
  pc::WriteLn("velmor: " + why);
  pc::Halt(1);
}

std::uint16_t BigEndianWords(const std::uint8_t* p) { return static_cast<std::uint16_t>(((p[0] << 8) | p[1]) * 2); }

// The row being played as the listener would name it. A break or jump in a row moves SongRow
// (and for a jump SongPosition) to where the next row step starts, so those are read from
// the row the step read and from the position it was at.
struct RowName {
  int position = 0, pattern = 0, row = 0;
  bool operator==(const RowName&) const = default;
};

class RowWatch {
 public:
  // The row just computed, or nothing when it is the one seen last.
  std::optional<RowName> next() {
    if (SongRow == 0 || SongEnded) return std::nullopt;
    const std::uint16_t steps = CellRow;
    if (SongRow == CellRow) {
      position_ = SongPosition;
    } else if (CellRow == 1) {
      // A break or jump in the first row of a pattern: the step had just moved on a position.
      position_ = position_ + 1 > std::min<int>(SongLength, OrderListLength) ? 1 : position_ + 1;
    }
    const RowName name{position_, position_ >= 1 && position_ <= OrderListLength ? OrderList[position_] : 0, steps};
    // (A pattern that breaks in its first row and loops onto itself repeats one name: seen once.)
    if (name == last_ && SongRow == lastSongRow_ && SongPosition == lastSongPosition_) return std::nullopt;
    last_ = name;
    lastSongRow_ = SongRow;
    lastSongPosition_ = SongPosition;
    return name;
  }

 private:
  int position_ = 0;
  RowName last_;
  std::uint16_t lastSongRow_ = 0, lastSongPosition_ = 0;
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

void VelmorMain() {
  PlayerInit();
  const VelmorSettings settings = ReadArguments();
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
  // The line that says what plays is the last before the music: a host may start its recording
  // at it.
  pc::WriteLn("Playing \"" + TitleText() + "\", " + std::to_string(ChannelCount) + " channels, " +
              std::to_string(SongLength) + " positions, " + std::to_string(MixRate) + " Hz " +
              (StereoEnabled ? "stereo" : "mono"));
  SetLoopSong(settings.loop);

  RowWatch watch;
  std::uint64_t songFrames = 0;  // frames of the rows before the current one
  std::uint16_t rowFrames = 0;
  bool started = false;
  std::string progress;
  bool playing = false;
  for (;;) {
    if (playing && pc::KeyPressed()) break;
    if (SongEnded) {
      // The last row's block is still playing; it ends by itself and starts nothing.
      pc::Delay(static_cast<std::uint32_t>(std::uint64_t{SamplesPerBuffer} * 1000 / std::max<std::uint16_t>(MixRate, 1)) + 40);
      break;
    }
    // Row 1 is computed before playback starts: it is reported first, then the music begins.
    if (const auto row = watch.next()) {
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
  if (settings.progress) pc::WriteLn();
  PlayerShutdown();
  pc::Halt(0);
}
