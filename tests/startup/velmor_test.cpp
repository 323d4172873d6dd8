// The VELMOR player as a DOS program: its row trace, the song's end, looping, a key, and the
// modules it refuses with one line and exit code 1.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/heap.hpp"
#include "player/player.hpp"
#include "startup/velmor.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/module_builder.hpp"

namespace {

using testing_pc::FreshMachine;
using testing_pc::ModuleBuilder;
using testing_pc::ScratchDirectory;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two positions: pattern 0 breaks in row 4, pattern 1 jumps past the song's end in row 3.
ModuleBuilder BreakAndJump() {
  ModuleBuilder b;
  b.title("break and jump");
  b.instrument(1, testing_pc::Sample(testing_pc::Ramp(3000), 64, 0, 3000));
  b.cell(0, 1, 1, 428, 1);
  b.cell(0, 4, 2, 0, 0, 0xD, 0);
  b.cell(1, 1, 1, 214, 1);
  b.cell(1, 3, 3, 0, 0, 0xB, 5);
  b.order({0, 1});
  return b;
}

// The player as a host starts it: "song.mod" and the words TRACE, LOOP and PROGRESS become its
// settings, every other argument its DOS command line.
struct Start {
  VelmorSettings settings;
  std::vector<std::string> dos;
};
Start StartFor(const std::vector<std::string>& arguments) {
  Start start;
  for (const std::string& a : arguments) {
    if (a == "song.mod")
      start.settings.module = a;
    else if (a == "TRACE")
      start.settings.trace = true;
    else if (a == "LOOP")
      start.settings.loop = true;
    else if (a == "PROGRESS")
      start.settings.progress = true;
    else
      start.dos.push_back(a);
  }
  return start;
}

class VelmorTest : public ::testing::Test {
 protected:
  int play(std::vector<std::string> arguments, pc::CardModel card = pc::CardModel::sb16, std::uint32_t heapKiB = 450,
           std::optional<pc::Tick> keyAt = std::nullopt) {
    pc::MachineConfig config;
    config.dosDirectory = dir.path();
    const Start start = StartFor(arguments);
    config.arguments = start.dos;
    config.card.model = card;
    config.heapKiB = heapKiB;
    m = std::make_unique<FreshMachine>(config);
    if (keyAt) (*m)->events().schedule(*keyAt, [this] { (*m)->keyboard().press({0x39, ' '}); });
    const int code = m->run([&] { VelmorMain(start.settings); });
    ended = (*m)->now();
    return code;
  }
  // The console lines after the card's status line and the "Playing" line.
  std::vector<std::string> traced() const {
    auto lines = Lines(m->console);
    return std::vector<std::string>(lines.begin() + 2, lines.end());
  }

  ScratchDirectory dir;
  std::unique_ptr<FreshMachine> m;
  pc::Tick ended = 0;
};

TEST_F(VelmorTest, TraceNamesEachRowAsPlayedAndTheSongEndsByItself) {
  BreakAndJump().writeTo(dir / "song.mod");
  for (pc::CardModel card : {pc::CardModel::sb16, pc::CardModel::sb, pc::CardModel::none}) {
    SCOPED_TRACE(static_cast<int>(card));
    EXPECT_EQ(play({"song.mod", "TRACE"}, card), 0);
    const auto lines = Lines(m->console);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Playing \"break and jump\", 4 channels, 2 positions, 22222 Hz", 0), 0u) << lines[1];
    const std::vector<std::string> expected = {"  1   0  1", "  1   0  2", "  1   0  3", "  1   0  4",
                                               "  2   1  1", "  2   1  2", "  2   1  3"};
    EXPECT_EQ(traced(), expected);
    EXPECT_TRUE(SongEnded);
    // Seven rows of 124.74 ms, the last one played out, and the start-up before them.
    EXPECT_GT(ended, 7 * 124 * pc::kMillisecond);
    EXPECT_LT(ended, 7 * 125 * pc::kMillisecond + 1500 * pc::kMillisecond);
  }
}

TEST_F(VelmorTest, TheWholeSongIsHeardUpToItsLastRow) {
  BreakAndJump().writeTo(dir / "song.mod");
  std::size_t heard = 0;
  pc::MachineConfig config;
  config.dosDirectory = dir.path();
  m = std::make_unique<FreshMachine>(config);
  (*m)->hooks.onAudio = [&](const std::uint8_t*, std::size_t bytes, int channels, int) {
    if (channels == 2) heard += bytes;
  };
  EXPECT_EQ(m->run([] { VelmorMain(StartFor({"song.mod"}).settings); }), 0);
  EXPECT_EQ(heard, 7u * 2772 * 2);  // every row's block, stereo, and nothing after the end
}

TEST_F(VelmorTest, LoopGoesOnUntilAKey) {
  BreakAndJump().writeTo(dir / "song.mod");
  EXPECT_EQ(play({"song.mod", "TRACE", "LOOP"}, pc::CardModel::sb16, 450, 3 * pc::kSecond), 0);
  const auto rows = traced();
  ASSERT_GE(rows.size(), 16u);
  // After position 2's jump past the end the song starts again at position 1.
  EXPECT_EQ(rows[7], "  1   0  1");
  EXPECT_EQ(rows[14], "  1   0  1");
  EXPECT_FALSE(SongEnded);
  EXPECT_LT(ended, 3 * pc::kSecond + 200 * pc::kMillisecond);
  EXPECT_TRUE(PlaybackHalted);
}

std::string Trace(int position, int pattern, int row) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d %3d %2d", position, pattern, row);
  return text;
}

TEST_F(VelmorTest, ASongThatGoesBackIsPlayedOnceUnlessLooped) {
  // Jumping back to the start, a first row that jumps onto itself, and a jump in a pattern's last
  // row (whose step is named by the position it plays in, not the one it jumps to) would each
  // go round for ever.
  ModuleBuilder back = BreakAndJump();
  back.cell(1, 3, 3, 0, 0, 0xB, 0);
  ModuleBuilder self;
  self.instrument(1, testing_pc::Sample(testing_pc::Ramp(3000), 64, 0, 3000));
  self.cell(0, 1, 1, 428, 1, 0xB, 0);
  self.order({0});
  ModuleBuilder last;
  last.instrument(1, testing_pc::Sample(testing_pc::Ramp(3000), 64, 0, 3000));
  last.cell(1, 64, 2, 0, 0, 0xB, 1);
  last.order({0, 1});
  std::vector<std::string> twoPatterns;
  for (int p = 0; p < 2; ++p)
    for (int r = 1; r <= 64; ++r) twoPatterns.push_back(Trace(p + 1, p, r));
  struct Case {
    std::string what;
    ModuleBuilder module;
    std::vector<std::string> rows;
    std::string back;
  };
  const std::vector<Case> cases = {
      {"back to the start",
       back,
       {Trace(1, 0, 1), Trace(1, 0, 2), Trace(1, 0, 3), Trace(1, 0, 4), Trace(2, 1, 1), Trace(2, 1, 2), Trace(2, 1, 3)},
       "position 1, row 1"},
      {"onto its own first row", self, {Trace(1, 0, 1)}, "position 1, row 1"},
      {"from a pattern's last row", last, twoPatterns, "position 2, row 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.module.writeTo(dir / "song.mod");
    std::size_t heard = 0;
    pc::MachineConfig config;
    config.dosDirectory = dir.path();
    m = std::make_unique<FreshMachine>(config);
    (*m)->hooks.onAudio = [&](const std::uint8_t*, std::size_t bytes, int channels, int) {
      if (channels == 2) heard += bytes;
    };
    EXPECT_EQ(m->run([] { VelmorMain(StartFor({"song.mod", "TRACE"}).settings); }), 0);
    std::vector<std::string> expected = c.rows;
    expected.push_back("velmor: the song goes back to " + c.back + " from here; it was played once");
    EXPECT_EQ(traced(), expected);
    EXPECT_EQ(heard, c.rows.size() * 2772 * 2);  // each row of the pass once, nothing of the repeat
    EXPECT_TRUE(PlaybackHalted);
  }
  EXPECT_EQ(play({"song.mod", "TRACE", "LOOP"}, pc::CardModel::sb16, 450, 20 * pc::kSecond), 0);
  EXPECT_GT(traced().size(), 128u);  // round and round until the key
  EXPECT_EQ(traced()[128], Trace(2, 1, 1));
}

TEST_F(VelmorTest, LongSoundRunsForFilesChangeNothingButHowTheSoundIsHandedOver) {
  BreakAndJump().writeTo(dir / "song.mod");
  struct Heard {
    std::vector<std::uint8_t> bytes;
    std::size_t runs = 0;
    std::string console;
    pc::Tick ended = 0;
  };
  auto listen = [&](pc::Tick soundRun) {
    Heard h;
    pc::MachineConfig config;
    config.dosDirectory = dir.path();
    config.soundRun = soundRun;
    FreshMachine machine(config);
    machine->hooks.onAudio = [&](const std::uint8_t* samples, std::size_t bytes, int, int) {
      h.bytes.insert(h.bytes.end(), samples, samples + bytes);
      ++h.runs;
    };
    EXPECT_EQ(machine.run([] { VelmorMain(StartFor({"song.mod", "TRACE"}).settings); }), 0);
    h.console = machine.console;
    h.ended = machine->now();
    return h;
  };
  const Heard live = listen(pc::MachineConfig::kLiveSoundRun);
  const Heard files = listen(pc::MachineConfig::kFileSoundRun);
  EXPECT_EQ(files.bytes, live.bytes);
  EXPECT_EQ(files.console, live.console);
  EXPECT_EQ(files.ended, live.ended);
  EXPECT_LT(files.runs * 10, live.runs);
}

TEST_F(VelmorTest, ProgressLineIsRewrittenInPlace) {
  BreakAndJump().writeTo(dir / "song.mod");
  EXPECT_EQ(play({"song.mod", "PROGRESS"}), 0);
  const std::string& out = m->console;
  // Seven rows of 2772 frames at 22222 Hz make the song's whole pass.
  const std::string first = "\rposition   1/2   pattern   0  row  1  speed  6 tempo 125  0:00.0 / 0:00.8  4 ch";
  EXPECT_NE(out.find(first), std::string::npos);
  EXPECT_NE(out.find("\rposition   2/2   pattern   1  row  3  speed  6 tempo 125  0:00.7 / 0:00.8  4 ch"),
            std::string::npos);  // 6 rows of 0.125 s
  EXPECT_EQ(out.back(), '\n');
}

// A host given onProgress gets each row as fields, and the console no progress line; the music's
// start is told once, before the "Playing" line, though StartPlayback comes after it.
TEST_F(VelmorTest, ProgressAndPlaybackStartReachTheHostTyped) {
  BreakAndJump().writeTo(dir / "song.mod");
  pc::MachineConfig config;
  config.dosDirectory = dir.path();
  m = std::make_unique<FreshMachine>(config);
  Start start = StartFor({"song.mod", "PROGRESS", "TRACE"});
  std::vector<std::optional<VelmorProgress>> events;
  start.settings.onProgress = [&](const std::optional<VelmorProgress>& p) { events.push_back(p); };
  std::vector<std::size_t> startsAt;  // console bytes written when told
  OnPlayerEvent = [&](PlayerEvent event) {
    if (event == PlayerEvent::playbackStarts) startsAt.push_back(m->console.size());
  };
  EXPECT_EQ(m->run([&] { VelmorMain(start.settings); }), 0);
  OnPlayerEvent = nullptr;
  ASSERT_EQ(startsAt.size(), 1u);
  EXPECT_EQ(m->console.find("Playing"), startsAt[0]);
  EXPECT_EQ(m->console.find("\rposition"), std::string::npos);
  // Each row: taken away before its trace line, then shown.
  struct Row {
    int position, pattern, row;
    std::uint64_t tenths;
  };
  const std::vector<Row> rows = {{1, 0, 1, 0}, {1, 0, 2, 1}, {1, 0, 3, 2}, {1, 0, 4, 3},
                                 {2, 1, 1, 4}, {2, 1, 2, 6}, {2, 1, 3, 7}};
  std::vector<VelmorProgress> shown;
  for (const auto& e : events)
    if (e) shown.push_back(*e);
  ASSERT_EQ(shown.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].position, rows[i].position);
    EXPECT_EQ(shown[i].pattern, rows[i].pattern);
    EXPECT_EQ(shown[i].row, rows[i].row);
    EXPECT_EQ(shown[i].tenths, rows[i].tenths);
    EXPECT_EQ(shown[i].positions, 2);
    EXPECT_EQ(shown[i].lengthTenths, 8u);
    EXPECT_EQ(shown[i].speed, 6);
    EXPECT_EQ(shown[i].tempo, 125);
    EXPECT_EQ(shown[i].channels, 4);
  }
  EXPECT_EQ(ProgressLine(shown[6]), "position   2/2   pattern   1  row  3  speed  6 tempo 125  0:00.7 / 0:00.8  4 ch");
  EXPECT_EQ(TenthsText(36017), "60:01.7");
}

TEST_F(VelmorTest, SoundOptionsAreThePlayersOwn) {
  BreakAndJump().writeTo(dir / "song.mod");
  EXPECT_EQ(play({"song.mod", "-NOSOUND", "TRACE"}), 0);
  EXPECT_EQ(Lines(m->console)[0], "Soundblaster 16 ASP o compatible detectada en 220h, IRQ 5.");
  EXPECT_EQ(traced().size(), 7u);
  EXPECT_EQ(play({"song.mod", "-h"}), 0);
  EXPECT_EQ(Lines(m->console)[0], " *V*E*L*M*O*R* PLAYER ");
}

TEST_F(VelmorTest, ModulesItCannotLoadEndWithOneLineAndCodeOne) {
  ModuleBuilder noSamples;
  noSamples.patternCount(2).spareBytes(1023);  // the third pattern's last byte lies past the end
  ModuleBuilder big;
  big.instrument(1, testing_pc::Sample(testing_pc::Constant(60000, 1)));
  struct Case {
    std::string what;
    std::optional<std::vector<std::uint8_t>> file;  // nothing: no such file
    std::uint32_t heapKiB;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, 450, "velmor: song.mod: cannot open it"},
      {"short", std::vector<std::uint8_t>(1000, 0), 450,
       "velmor: song.mod: not a module: 1000 bytes is shorter than a module header"},
      {"samples past the end", std::vector<std::uint8_t>(3000, 0xFF), 450,
       "velmor: song.mod: not a module: its samples need more bytes than the file has"},
      {"pattern past the end", noSamples.bytes(), 450,
       "velmor: song.mod: cut short: its last pattern runs past the end"},
      {"too big for the heap", big.bytes(), 64, "velmor: song.mod: does not fit in the player's memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "song.mod");
    if (c.file) ModuleBuilder::WriteBytes(dir / "song.mod", *c.file);
    EXPECT_EQ(play({"song.mod"}, pc::CardModel::sb16, c.heapKiB), 1);
    EXPECT_EQ(m->console, c.line + "\n");
  }
  EXPECT_EQ(play({"-I5"}), 1);
  EXPECT_EQ(m->console, "velmor: no module named\n");
}

TEST_F(VelmorTest, ALoadableModuleHasNoProblem) {
  BreakAndJump().writeTo(dir / "song.mod");
  FreshMachine machine(testing_pc::Configured([&](auto& c) { c.dosDirectory = dir.path(); }));
  EXPECT_EQ(ModuleProblem("song.mod"), std::nullopt);
  EXPECT_EQ(ModuleProblem("SONG.MOD"), std::nullopt);
}

// Four positions of 64 rows, a note on channel 1 that loops a full-swing ramp.
ModuleBuilder FourPositions() {
  ModuleBuilder b;
  b.title("four positions");
  b.instrument(1, testing_pc::Sample(testing_pc::Ramp(2048), 64, 0, 2048, "ramp"));
  b.cell(0, 1, 1, 428, 1);
  b.order({0, 1, 2, 3});
  return b;
}

// What a host given onProgress hears while keys are pressed at set times.
class VelmorKeysTest : public VelmorTest {
 protected:
  struct Press {
    double seconds;
    pc::Keyboard::Key key;
  };
  std::vector<VelmorProgress> playWith(const std::vector<Press>& presses, VelmorSettings settings = {}) {
    pc::MachineConfig config;
    config.dosDirectory = dir.path();
    m = std::make_unique<FreshMachine>(config);
    for (const Press& p : presses)
      (*m)->events().schedule(static_cast<pc::Tick>(p.seconds * pc::kSecond), [this, key = p.key] {
        (*m)->keyboard().press(key);
      });
    std::vector<VelmorProgress> events;
    settings.module = "song.mod";
    settings.progress = true;
    settings.onProgress = [&](const std::optional<VelmorProgress>& p) {
      if (p) events.push_back(*p);
    };
    code = m->run([&] { VelmorMain(settings); });
    return events;
  }
  int code = -1;
};

constexpr pc::Keyboard::Key Right{0x4D, 0}, Left{0x4B, 0}, Minus{0x0C, '-'}, Plus{0x0D, '+'}, LoopKey{0x26, 'l'},
    Space{0x39, ' '};

// The clock follows the song's position: after a seek it reads the row's own time in the song,
// not the time heard.
TEST_F(VelmorKeysTest, TheTimeAfterASeekIsThatOfTheSongsPosition) {
  FourPositions().writeTo(dir / "song.mod");
  const auto events = playWith({{1.0, Right}, {1.5, Right}, {2.0, Left}, {2.5, Space}});
  EXPECT_EQ(code, 0);
  // A row is 2772 frames at 22222 Hz; position N begins after 64 (N - 1) rows.
  auto startOf = [](int position) { return std::uint64_t{64} * (position - 1) * 2772 * 10 / 22222; };
  std::vector<std::pair<int, std::uint64_t>> firstRows;  // position, tenths, at each row 1
  for (const VelmorProgress& e : events)
    if (e.row == 1 && e.newRow) firstRows.emplace_back(e.position, e.tenths);
  const std::vector<std::pair<int, std::uint64_t>> expected = {
      {1, 0}, {2, startOf(2)}, {3, startOf(3)}, {2, startOf(2)}};
  EXPECT_EQ(firstRows, expected);
  // Between the seeks it counts on row by row.
  for (std::size_t i = 1; i < events.size(); ++i)
    if (events[i].position == events[i - 1].position && events[i].row == events[i - 1].row + 1) {
      EXPECT_LE(events[i].tenths - events[i - 1].tenths, 2u) << i;
    }
  EXPECT_EQ(events.back().lengthTenths, startOf(5));
}

// + - and l are answered at once with the same row again, saying the new volume and loop.
TEST_F(VelmorKeysTest, VolumeAndLoopKeysAreToldAtOnce) {
  FourPositions().writeTo(dir / "song.mod");
  const auto events = playWith({{0.5, Minus}, {0.7, Minus}, {0.9, Plus}, {1.1, LoopKey}, {1.4, LoopKey}, {1.6, Space}});
  EXPECT_EQ(code, 0);
  struct Told {
    int volume;
    bool loop;
    bool operator==(const Told&) const = default;
  };
  std::vector<Told> told;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].newRow) continue;
    // The same row as the one before it.
    ASSERT_GT(i, 0u);
    EXPECT_EQ(events[i].row, events[i - 1].row);
    EXPECT_EQ(events[i].position, events[i - 1].position);
    told.push_back({events[i].volume, events[i].loop});
  }
  EXPECT_EQ(told, (std::vector<Told>{{27, false}, {25, false}, {27, false}, {27, true}, {27, false}}));
  EXPECT_EQ(events.front().volume, 29);
  EXPECT_EQ(events.front().mostVolume, 31);
  // A list's volume carries over: the next module starts where this one was left.
  VelmorSettings settings;
  settings.volume = 21;
  const auto next = playWith({{1.5, Space}}, settings);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.back().volume, 21);
}

// Each row's levels come from the mixer's voices: the ramp swings the whole scale on channel 1,
// the others are silent; the cells are the pattern's bytes.
TEST_F(VelmorKeysTest, EachRowCarriesItsCellsAndTheChannelsLevels) {
  ModuleBuilder b = FourPositions();
  b.instrument(2, testing_pc::Sample(testing_pc::Constant(2048, 0x20), 16, 0, 2048));
  b.cell(0, 3, 2, 214, 2, 0xC, 0x10);  // a square-ish quarter swing, at volume 16
  b.writeTo(dir / "song.mod");
  VelmorSettings withLevels;
  withLevels.levels = true;
  const auto events = playWith({{1.5, Space}}, withLevels);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].cells[0], (std::array<std::uint8_t, 4>{0x01, 0xAC, 0x10, 0x00}));
  EXPECT_EQ(events[0].cells[1], (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(events[2].cells[1], (std::array<std::uint8_t, 4>{0x00, 0xD6, 0x2C, 0x10}));
  EXPECT_EQ(events[1].cells[0], (std::array<std::uint8_t, 4>{}));
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].levels[0], 255);
    // 0x20 is +32 of 128 at volume 16 of 64: a sixteenth of the scale.
    EXPECT_EQ(events[i].levels[1], i >= 2 ? 2 * (32 * 16 / 64) : 0);
    EXPECT_EQ(events[i].levels[2], 0);
    EXPECT_EQ(events[i].levels[7], 0);
  }
  // Levels cost a second mixing of every voice: only a host that shows them gets them.
  const auto plain = playWith({{1.5, Space}});
  ASSERT_GE(plain.size(), 4u);
  EXPECT_EQ(plain[0].levels, (std::array<std::uint8_t, VelmorChannels>{}));
  EXPECT_EQ(plain[2].cells, events[2].cells);
}

TEST_F(VelmorTest, TheCardLineIsLeftOutWhenTheHostSaidItAlready) {
  testing_pc::Playable().writeTo(dir / "song.mod");
  pc::MachineConfig config;
  config.dosDirectory = dir.path();
  m = std::make_unique<FreshMachine>(config);
  VelmorSettings settings;
  settings.module = "song.mod";
  settings.cardStatus = false;
  EXPECT_EQ(m->run([&] { VelmorMain(settings); }), 0);
  EXPECT_EQ(m->console.rfind("Playing \"test module\", 4 channels, 2 positions,", 0), 0u) << m->console;
}

TEST_F(VelmorTest, OnePositionIsSaidSo) {
  ModuleBuilder b;
  b.instrument(1, testing_pc::Sample(testing_pc::Ramp(64)));
  b.order({0});
  b.writeTo(dir / "song.mod");
  EXPECT_EQ(play({"song.mod"}), 0);
  EXPECT_NE(m->console.find(", 4 channels, 1 position, 22222 Hz"), std::string::npos) << m->console;
}

// --info's source: the player loads the module and measures it, and nothing plays.
TEST_F(VelmorTest, InfoIsTheLoadedModuleAndNothingPlays) {
  ModuleBuilder b = BreakAndJump();
  b.instrument(2, testing_pc::Sample({}, 0, 0, 0, "hello, world"));
  b.writeTo(dir / "song.mod");
  std::size_t heard = 0;
  pc::MachineConfig config;
  config.dosDirectory = dir.path();
  m = std::make_unique<FreshMachine>(config);
  (*m)->hooks.onAudio = [&](const std::uint8_t*, std::size_t bytes, int, int) { heard += bytes; };
  std::optional<VelmorInfo> info;
  VelmorSettings settings;
  settings.module = "song.mod";
  settings.onInfo = [&](const VelmorInfo& got) { info = got; };
  EXPECT_EQ(m->run([&] { VelmorMain(settings); }), 0);
  EXPECT_EQ(heard, 0u);
  EXPECT_EQ(m->console, "");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->title, "break and jump");
  EXPECT_EQ(info->signature, "M.K.");
  EXPECT_EQ(info->instruments, 31);
  EXPECT_EQ(info->channels, 4);
  EXPECT_EQ(info->positions, 2);
  EXPECT_EQ(info->patterns, 2);
  EXPECT_EQ(info->rows, 7u);
  EXPECT_EQ(info->lengthTenths, 8u);
  ASSERT_EQ(info->samples.size(), 31u);
  EXPECT_EQ(info->samples[0].bytes, 3000u);
  EXPECT_EQ(info->samples[0].repeatLength, 3000u);
  EXPECT_EQ(info->samples[1].name, "hello, world");
  EXPECT_EQ(info->samples[1].bytes, 0u);

  // The layout and the signature as the loader read them.
  struct Layout {
    const char* name;
    std::function<void(ModuleBuilder&)> make;
    std::string signature;
    int instruments, channels;
  };
  const Layout layouts[] = {
      {"FLT4", [](ModuleBuilder& m) { m.signature("FLT4"); }, "FLT4", 31, 4},
      {"8CHN", [](ModuleBuilder& m) { m.eightChannels(); }, "8CHN", 31, 8},
      {"15 instruments", [](ModuleBuilder& m) { m.fifteenInstruments(); }, "", 15, 4},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    ModuleBuilder module = testing_pc::Playable();
    l.make(module);
    module.writeTo(dir / "song.mod");
    info.reset();
    m = std::make_unique<FreshMachine>(config);
    EXPECT_EQ(m->run([&] { VelmorMain(settings); }), 0);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->signature, l.signature);
    EXPECT_EQ(info->instruments, l.instruments);
    EXPECT_EQ(info->samples.size(), static_cast<std::size_t>(l.instruments));
    EXPECT_EQ(info->channels, l.channels);
    EXPECT_EQ(info->rows, 128u);
  }

  // A module it cannot load fails as for playing.
  ModuleBuilder::WriteBytes(dir / "song.mod", std::vector<std::uint8_t>(1000, 0));
  info.reset();
  m = std::make_unique<FreshMachine>(config);
  EXPECT_EQ(m->run([&] { VelmorMain(settings); }), 1);
  EXPECT_FALSE(info.has_value());
}

}  // namespace
