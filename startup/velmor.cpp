// The VELMOR module player.
#include "startup/velmor.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "platform/interrupts.hpp"
#include "player/control.hpp"
#include "player/mixer.hpp"
#include "player/mod_layout.hpp"
#include "player/module.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "player/song_length.hpp"
#include "soundcard/card_mixer.hpp"
#include "soundcard/card_status.hpp"
#include "soundcard/dma_blocks.hpp"
#include "soundcard/dsp.hpp"
#include "startup/command_line.hpp"

namespace {

const VelmorSettings* Settings = nullptr;

std::string ShownName() { return Settings->shownName.empty() ? Settings->module : Settings->shownName; }

[[noreturn]] void Fail(const std::string& why) {
  if (Settings->onError)
    Settings->onError("velmor: " + why);
  else
    pc::WriteLn("velmor: " + why);
  pc::Halt(1);
}

// The keys the player answers while it plays, as the BIOS gives them (scan code, character).
constexpr std::uint8_t ScanRight = 0x4D, ScanLeft = 0x4B;
constexpr std::uint8_t MostVolume = 31;
constexpr std::uint8_t StartVolume = 29;  // what the sound start-up sets
// No row has been computed for this long: the card has ended no block, or the player hears none.
constexpr std::uint32_t QuietLimitMs = UnheardAfterMs;
constexpr std::uint32_t LookMs = 10;

struct KeyPress {
  std::uint8_t scan, ascii;
};
KeyPress TakeKey() {
  pc::Registers r;
  r.ax = 0x0000;
  pc::Intr(0x16, r);
  return {static_cast<std::uint8_t>(r.ax >> 8), static_cast<std::uint8_t>(r.ax & 0xFF)};
}

std::string HexText(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%Xh", value);
  return text;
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
  // The foreground has written SongPosition: the next step starts from it.
  void moved() { left_ = SongPosition; }

 private:
  int left_ = 0;  // SongPosition as the last step left it
  std::uint32_t lastSteps_ = 0;
  bool looked_ = false;
};

std::string TraceLine(const RowName& row) {
  char text[32];
  std::snprintf(text, sizeof text, "%3d %3d %2d", row.position, row.pattern, row.row);
  return text;
}

std::uint64_t Tenths(std::uint64_t frames) { return MixRate == 0 ? 0 : frames * 10 / MixRate; }

// Each channel's peak over the frames its voice mixes for the row just computed: the mixer's own
// routine run on a copy of the voice, so loops, ends and volume count as they will be heard.
std::array<std::uint8_t, VelmorChannels> ChannelLevels() {
  std::array<std::uint8_t, VelmorChannels> levels{};
  const std::uint32_t frames = std::min<std::uint32_t>(SamplesPerBuffer, AccumBufferBytes / 2);
  std::vector<std::uint16_t> accum(frames);
  for (int c = 1; c <= std::min<int>(ChannelCount, VelmorChannels); ++c) {
    const Voice& voice = Voices[static_cast<std::size_t>(c)];
    if (voice.mixRoutine == MixChannelSilent || voice.sample.isNull() || frames == 0) continue;
    Voice copy = voice;
    std::fill(accum.begin(), accum.end(), 0);
    MixVoice(copy, accum.data(), frames);
    // A voice that ended meanwhile mixed only the frames up to its end (it never loops).
    std::uint32_t mixed = frames;
    if (copy.mixRoutine == MixChannelSilent)
      mixed = voice.step == 0 ? 0
                              : std::min<std::uint32_t>(frames, (copy.position - voice.position + voice.step - 1) / voice.step);
    // A sample byte adds (byte ^ 80h) x volume / 64: silence is 80h's share.
    const int centre = static_cast<int>((0x80 * (voice.volume & 0xFF)) >> 6);
    int peak = 0;
    for (std::uint32_t k = 0; k < mixed; ++k) peak = std::max(peak, std::abs(static_cast<int>(accum[k]) - centre));
    levels[static_cast<std::size_t>(c - 1)] = static_cast<std::uint8_t>(std::min(peak * 2, 255));
  }
  return levels;
}

// The cells of the row the last step read.
std::array<std::array<std::uint8_t, 4>, VelmorChannels> RowCells() {
  std::array<std::array<std::uint8_t, 4>, VelmorChannels> cells{};
  if (CellRow < 1 || CellRow > RowsPerPattern) return cells;
  for (int c = 0; c < std::min<int>(ChannelCount, VelmorChannels); ++c)
    std::copy_n(CurrentPattern.data() + (CellRow - 1) * RowSlotBytes + c * 4, 4, cells[static_cast<std::size_t>(c)].begin());
  return cells;
}

VelmorProgress ProgressAt(const RowName& row, std::uint64_t frames, std::uint64_t lengthTenths, bool levels) {
  VelmorProgress p;
  p.position = row.position;
  p.positions = SongLength;
  p.pattern = row.pattern;
  p.row = row.row;
  p.speed = Speed;
  p.tempo = Tempo;
  p.channels = ChannelCount;
  p.tenths = Tenths(frames);
  p.lengthTenths = lengthTenths;
  if (levels) p.levels = ChannelLevels();
  p.cells = RowCells();
  return p;
}

// "1 position", "31 positions".
std::string Counted(int n, const std::string& thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

std::string StoredText(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// What the loaded module is, for onInfo.
VelmorInfo InfoOf(const std::string& name) {
  VelmorInfo info;
  info.title = StoredText(CurrentModule.title);
  while (!info.title.empty() && info.title.back() == ' ') info.title.pop_back();
  pc::DosFile file;
  std::uint8_t header[SignatureEnd] = {};
  if (pc::OpenFile(file, name)) {
    pc::Seek(file, 0);
    pc::BlockRead(file, header, SignatureEnd);  // ModuleProblem saw that the file is this long
    pc::CloseFile(file);
  }
  const std::string signature(reinterpret_cast<const char*>(header + SignatureAt), 4);
  if (IsPlayerSignature(signature)) info.signature = signature;
  info.instruments = LayoutFor(signature).instruments;
  info.channels = ChannelCount;
  info.positions = SongLength;
  info.patterns = PatternCount;
  const SongSpan span = MeasureSong();
  info.lengthTenths = Tenths(span.frames);
  info.rows = span.rows;
  info.rate = MixRate;
  for (int i = 1; i <= info.instruments; ++i) {
    const Instrument& in = CurrentModule.instruments[static_cast<std::size_t>(i)];
    info.samples.push_back(VelmorSample{i, StoredText(in.name), in.length, in.volume, in.repeatStart, in.repeatLength});
  }
  return info;
}

// The module's title as the console may show it: a control code is written as \xNN.
std::string TitleText() {
  std::string title = CurrentModule.title.substr(0, CurrentModule.title.find('\0'));
  while (!title.empty() && title.back() == ' ') title.pop_back();
  std::string shown;
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown.empty() ? "(untitled)" : shown;
}

// The card plays nothing the player hears: `what` happened, with what the player asked of it.
[[noreturn]] void FailUnheard(const std::string& what) {
  StopPlayback();
  Fail(ShownName() + ": " + what + ": " + UnheardCardSettings(Settings->cardFitted));
}

// The last row's block is still playing; it ends by itself and starts nothing.
void WaitForLastBlock() {
  pc::Delay(static_cast<std::uint32_t>(std::uint64_t{SamplesPerBuffer} * 1000 / std::max<std::uint16_t>(MixRate, 1)) +
            40);
}

}  // namespace

std::string TenthsText(std::uint64_t tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
  return text;
}

// Position of all, pattern, row, the row's pace, time heard of the song's one pass, channels.
std::string ProgressLine(const VelmorProgress& p) {
  char text[128];
  std::snprintf(text, sizeof text, "position %3d/%-3d pattern %3d  row %2d  speed %2d tempo %3d  %s / %s  %d ch",
                p.position, p.positions, p.pattern, p.row, p.speed, p.tempo, TenthsText(p.tenths).c_str(),
                TenthsText(p.lengthTenths).c_str(), p.channels);
  return text;
}

std::string UnheardCardSettings(const std::optional<std::string>& cardFitted) {
  const std::string irq = SoundCard.irq < 16 ? std::to_string(SoundCard.irq) : std::string("none answered");
  std::string line = "the player uses port " + HexText(SoundCard.basePort) + ", IRQ " + irq + ", DMA " +
                     std::to_string(SoundCard.dmaChannel);
  if (cardFitted) line += "; the card fitted is set to " + *cardFitted;
  return line + " (see -I, -D and -A)";
}

std::optional<std::string> CardUnheard(bool cardFitted) {
  if (SoundCard.detected && !CardAbsent && !NoSoundRequest && !CardDriver.cardOutput)
    return "the card's test block raised no interrupt";
  if (cardFitted && !NoSoundRequest && (!SoundCard.detected || CardAbsent))
    return "no card answered at these settings, or they were refused";
  return std::nullopt;
}

std::optional<std::string> ModuleProblem(const std::string& name) {
  pc::DosFile file;
  if (!pc::OpenFile(file, name)) return "cannot open it";
  const std::uint32_t size = pc::FileSize(file);
  if (size < SignatureEnd) {
    pc::CloseFile(file);
    return "not a module: " + std::to_string(size) + " bytes is shorter than a module header";
  }
  std::uint8_t header[SignatureEnd];
  pc::Seek(file, 0);
  pc::BlockRead(file, header, SignatureEnd);
  pc::CloseFile(file);

  // The loader reads the signature first, so a file shorter than it is no module.
  const std::string_view signature(reinterpret_cast<const char*>(header + SignatureAt), 4);
  const ModLayout& layout = LayoutFor(signature);
  const int instruments = layout.instruments;
  const std::uint32_t headerBytes = layout.headerBytes;
  const std::uint32_t patternBytes = FilePatternBytesFor(signature);
  std::uint32_t sampleBytes = 0, blocks = 0;
  for (int i = 1; i <= instruments; ++i) {
    const std::uint16_t length = BigEndianWords(header + InstrumentAt(i) + SampleLengthField);
    sampleBytes += length;
    blocks += length != 0;
  }
  if (sampleBytes > size) return "not a module: its samples need more bytes than the file has";
  const std::int64_t space = std::int64_t{size} - sampleBytes - headerBytes + 1;
  const auto patterns = static_cast<std::uint32_t>(std::clamp<std::int64_t>(space / patternBytes, 0, PatternSlots));
  if (headerBytes + patterns * patternBytes > size) return "cut short: its last pattern runs past the end";
  // Every block the loader takes, each rounded up to whole paragraphs as the heap hands them out.
  const std::uint64_t needed = std::uint64_t{patterns} * PatternBytes + sampleBytes + 16ull * (patterns + blocks);
  if (needed > pc::MaxAvail()) return "does not fit in the player's memory";
  return std::nullopt;
}

void VelmorMain(const VelmorSettings& settings) {
  Settings = &settings;
  PlayerInit();
  ParseCommandLine();  // the player's sound options; -h ends with its help screen
  if (settings.module.empty()) Fail("no module named");
  if (const auto problem = ModuleProblem(settings.module)) Fail(ShownName() + ": " + *problem);
  if (settings.onInfo) {
    // No card is asked for: what the module is depends on nothing of it.
    SetRowUnits(66);
    ApplyRatePreset(RatePresetNumber);
    if (StartModule(settings.module, NoOverride, NoOverride, static_cast<std::uint8_t>(RatePresetNumber)) != StartOk)
      Fail(ShownName() + ": cannot load it");
    settings.onInfo(InfoOf(settings.module));
    PlayerShutdown();
    pc::Halt(0);
  }

  SoundStartup();
  if (settings.cardStatus) PrintCardStatus();
  // Found, yet its test block ended with no interrupt the player could hear: nothing would play.
  if (const auto unheard = CardUnheard(settings.cardFitted.has_value())) FailUnheard(*unheard);
  DspReset();
  SetRowUnits(66);
  ApplyRatePreset(RatePresetNumber);
  if (StartModule(settings.module, NoOverride, NoOverride, static_cast<std::uint8_t>(RatePresetNumber)) != StartOk)
    Fail(ShownName() + ": cannot load it");
  // Stepped without mixing, before the music: the song's length costs no time heard. (Its steps
  // are the emulated PC's time, so after the announcement they would move the music in the
  // recording of what the speakers play: the same module on a terminal would sound apart.)
  SongTimes times;
  const std::uint64_t songTotal = settings.progress ? Tenths(MeasureSong(&times).frames) : 0;
  // The music follows this line: the host's recording begins with it.
  AnnouncePlayback();
  pc::WriteLn("Playing \"" + TitleText() + "\", " + std::to_string(ChannelCount) + " channels, " +
              Counted(SongLength, "position") + ", " + std::to_string(MixRate) + " Hz " +
              (StereoEnabled ? "stereo" : "mono"));
  bool loop = settings.loop;
  SetLoopSong(loop);

  RowWatch watch;
  SongPass pass;
  std::uint64_t songFrames = 0;  // frames of the rows before the current one
  std::uint16_t rowFrames = 0;
  bool started = false;
  std::string progress;  // the line shown, when it goes to the console
  bool progressShown = false;
  bool playing = false;
  int position = 0;  // the position being heard
  std::uint8_t volume = static_cast<std::uint8_t>(std::clamp<int>(settings.volume.value_or(StartVolume), 0, MostVolume));
  std::uint32_t stepsSeen = RowSteps, quietMs = 0;
  std::optional<VelmorProgress> last;  // the row shown, for a key that changes what it says
  auto showProgress = [&](VelmorProgress now) {
    now.volume = volume;
    now.mostVolume = MostVolume;
    now.loop = loop;
    last = now;
    progressShown = true;
    if (settings.onProgress) return settings.onProgress(now);
    progress = ProgressLine(now);
    pc::Write("\r" + progress);
  };
  // Takes the progress line away before a line of the console; `blank`: by spaces over it,
  // else by ending it.
  auto hideProgress = [&](bool blank) {
    if (!progressShown) return;
    progressShown = false;
    if (settings.onProgress) return settings.onProgress(std::nullopt);
    if (blank)
      pc::Write("\r" + std::string(progress.size(), ' ') + "\r");
    else
      pc::WriteLn();
    progress.clear();
  };
  for (;;) {
    if (playing && pc::KeyPressed()) {
      const KeyPress key = TakeKey();
      if (key.scan == ScanRight && key.ascii == 0) {
        // As a position jump leaves it: the next row is the first of the next position.
        SongRow = RowsPerPattern;
        watch.moved();
      } else if (key.scan == ScanLeft && key.ascii == 0) {
        SongPosition = static_cast<std::uint16_t>(std::max(position - 2, 0));
        SongRow = RowsPerPattern;
        watch.moved();
        pass = SongPass{};  // going back was asked for: the song is not going round
      } else if (key.ascii == 'l' || key.ascii == 'L') {
        loop = !loop;
        SetLoopSong(loop);
        pass = SongPass{};
      } else if (key.ascii == '+' || key.ascii == '=' || key.ascii == '-') {
        volume = key.ascii == '-' ? static_cast<std::uint8_t>(std::max(volume - 2, 0))
                                  : static_cast<std::uint8_t>(std::min<int>(volume + 2, MostVolume));
        SetMasterVolume(volume);
      } else {
        break;
      }
      if (settings.progress && last) {
        last->newRow = false;
        showProgress(*last);
      }
    }
    if (SongEnded) {
      WaitForLastBlock();
      break;
    }
    // Row 1 is computed before playback starts: it is reported first, then the music begins.
    if (const auto row = watch.next()) {
      position = row->position;
      if (!loop && pass.repeats(row->position, row->row)) {
        // The row before it is playing; stopping now keeps the one that would repeat unheard.
        StopPlayback();
        hideProgress(false);
        pc::WriteLn("velmor: the song goes back to position " + std::to_string(row->position) + ", row " +
                    std::to_string(row->row) + " from here; it was played once");
        WaitForLastBlock();
        break;
      }
      if (started) songFrames += rowFrames;
      // The clock follows the song's position: a row of the pass reads its own time.
      if (const auto at = times.at(row->position, row->row)) songFrames = *at;
      started = true;
      rowFrames = SamplesPerBuffer;
      if (settings.trace) {
        hideProgress(true);
        pc::WriteLn(TraceLine(*row));
      }
      if (settings.progress) showProgress(ProgressAt(*row, songFrames, songTotal, settings.levels));
    }
    if (!playing) {
      StartPlayback();  // the song's end stops playback through EndCallback
      playing = true;
      if (volume != StartVolume) SetMasterVolume(volume);
      stepsSeen = RowSteps;
      continue;
    }
    // A row is computed after each block the card ends: none for so long means none will come.
    if (RowSteps != stepsSeen) {
      stepsSeen = RowSteps;
      quietMs = 0;
    } else if ((quietMs += LookMs) >= QuietLimitMs) {
      hideProgress(false);
      FailUnheard("no sound block has ended for " + std::to_string(QuietLimitMs / 1000) + " seconds");
    }
    // Rows move on at most once per timer tick (20 ms), so a 10 ms look misses none.
    pc::Delay(LookMs);
  }
  if (progressShown && !settings.onProgress) pc::WriteLn();
  PlayerShutdown();
  pc::Halt(0);
}
