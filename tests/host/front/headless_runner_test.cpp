#include "host/front/headless.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/kit/run/session.hpp"
#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/ports.hpp"
#include "tests/host/capture_helpers.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

namespace fs = std::filesystem;
using pc::kMillisecond;
using pc::kSecond;
using pc::Tick;

using capture_test::Picture;
using capture_test::PlayBlock;
using capture_test::ReadPng;

std::vector<std::uint8_t> Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh machine, a scratch folder and the runner's two output streams.
class Headless : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("headless_" + std::to_string(::getpid()) + "_" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  int run(const std::function<void()>& program, pc::MachineConfig config = {}) {
    machine = std::make_unique<pc::Machine>(std::move(config));
    return host::RunHeadless(*machine, options, program, out, notes);
  }

  fs::path dir;
  host::HostOptions options;
  std::unique_ptr<pc::Machine> machine;
  std::ostringstream out, notes;
};

void SetMode13() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
}

void SetDac(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  pc::outb(0x3C8, index);
  pc::outb(0x3C9, r);
  pc::outb(0x3C9, g);
  pc::outb(0x3C9, b);
}

std::uint8_t PatternA(int x, int y) { return static_cast<std::uint8_t>(1 + (x / 40 + y / 25) % 4); }
std::uint8_t PatternB(int x, int y) { return static_cast<std::uint8_t>(5 + (x * 3 + y) % 3); }

void Draw(std::uint8_t (*pattern)(int, int)) {
  std::uint8_t* screen = pc::HostPtr(pc::kGraphicsMemory);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) screen[y * 320 + x] = pattern(x, y);
}

// The palette both test pictures use: index i is an exactly known colour.
constexpr std::uint8_t kPalette[8][3] = {{0, 0, 0},   {63, 0, 0},  {0, 63, 0},  {0, 0, 63},
                                         {63, 63, 0}, {0, 63, 63}, {63, 0, 63}, {63, 63, 63}};
std::uint32_t Colour(std::uint8_t index) {
  auto c = [](std::uint8_t v) { return std::uint32_t((v << 2) | (v >> 4)); };
  return (c(kPalette[index][0]) << 16) | (c(kPalette[index][1]) << 8) | c(kPalette[index][2]);
}

void ExpectPicture(const Picture& p, std::uint8_t (*pattern)(int, int)) {
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 200);
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) wrong += p.pixels[y * 320 + x] != Colour(pattern(x, y));
  EXPECT_EQ(wrong, 0);
}

// Picture A from about 2 ms, picture B from about 22 ms, the end at about 52 ms.
void TwoPictures() {
  SetMode13();
  for (std::uint8_t i = 0; i < 8; ++i) SetDac(i, kPalette[i][0], kPalette[i][1], kPalette[i][2]);
  Draw(PatternA);
  pc::Delay(20);
  Draw(PatternB);
  pc::Delay(30);
}

TEST_F(Headless, ScriptedKeysArriveAtTheirEmulatedTimes) {
  struct Case {
    std::vector<Tick> keys;
  };
  const Case cases[] = {
      {{500 * kMillisecond}},
      {{1250 * kMillisecond, 3 * kMillisecond}},  // given out of order
      {{0, 0}},
  };
  for (const auto& c : cases) {
    options.keyAt = c.keys;
    std::vector<Tick> seen;
    std::vector<std::uint16_t> keys;
    const int code = run([&] {
      for (std::size_t i = 0; i < c.keys.size(); ++i) {
        while (!pc::KeyPressed()) {
        }
        seen.push_back(pc::Machine::current()->now());
        pc::Registers r;
        r.ax = 0x0000;  // take it
        pc::Intr(0x16, r);
        keys.push_back(r.ax);
      }
    });
    EXPECT_EQ(code, 0);
    auto expected = c.keys;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // The key is there at the first keyboard check that passes its time; a check is 5 us.
      EXPECT_GE(seen[i], expected[i]);
      EXPECT_LE(seen[i], std::max(expected[i], seen[i ? i - 1 : 0]) + 10 * pc::kMicrosecond);
      EXPECT_EQ(keys[i], (host::kScriptedKey.scanCode << 8) | host::kScriptedKey.ascii);
    }
  }
}

TEST_F(Headless, FramesFolderHoldsOnePngPerRetrace) {
  options.framesDir = (dir / "frames").string();
  fs::create_directories(options.framesDir);
  ASSERT_EQ(run(TwoPictures), 0);
  const std::int64_t retraces = machine->vga().framesShown();
  ASSERT_GT(retraces, 2);
  const auto names = FilesIn(options.framesDir);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(retraces));
  for (std::int64_t k = 0; k < retraces; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(k));
    EXPECT_EQ(names[k], name);
  }
  // Retrace 0 (13.1 ms) shows picture A, retrace 1 (27.4 ms) picture B.
  ExpectPicture(ReadPng(fs::path(options.framesDir) / names[0]), PatternA);
  ExpectPicture(ReadPng(fs::path(options.framesDir) / names[1]), PatternB);
  EXPECT_NE(notes.str().find(std::to_string(retraces) + " frames"), std::string::npos) << notes.str();
}

TEST_F(Headless, TwoRunsWriteIdenticalFrames) {
  // Pixels and palette both change with emulated time, and the run is longer than one frame.
  auto program = [] {
    SetMode13();
    std::vector<std::uint8_t> frame(64000);
    for (int n = 0; n < 12; ++n) {
      const auto t = static_cast<std::uint32_t>(pc::Machine::current()->now() / pc::kMicrosecond);
      for (int i = 0; i < 64000; ++i) frame[i] = static_cast<std::uint8_t>((i * 7 + t) >> 4);
      for (int c = 0; c < 256; c += 17) SetDac(static_cast<std::uint8_t>(c), (c + t) & 63, (c * 3) & 63, t & 63);
      pc::Move(frame.data(), pc::kGraphicsMemory, 64000);  // costs about one refresh of bus time
    }
  };
  std::vector<std::vector<std::string>> names;
  std::vector<std::vector<std::vector<std::uint8_t>>> contents;
  for (const char* sub : {"first", "second"}) {
    options.framesDir = (dir / sub).string();
    fs::create_directories(options.framesDir);
    ASSERT_EQ(run(program), 0);
    names.push_back(FilesIn(options.framesDir));
    contents.emplace_back();
    for (const auto& n : names.back()) contents.back().push_back(Bytes(fs::path(options.framesDir) / n));
  }
  ASSERT_GE(names[0].size(), 10u);
  EXPECT_EQ(names[0], names[1]);
  ASSERT_EQ(contents[0].size(), contents[1].size());
  std::set<std::vector<std::uint8_t>> distinct;
  for (std::size_t i = 0; i < contents[0].size(); ++i) {
    EXPECT_TRUE(contents[0][i] == contents[1][i]) << names[0][i];
    distinct.insert(contents[0][i]);
  }
  EXPECT_GE(distinct.size(), 8u);  // the frames do differ from one another
}

TEST_F(Headless, ScreenshotShowsTheFrameOnTheDisplayAtItsTime) {
  options.screenshots = {{25 * kMillisecond, (dir / "a.png").string()},
                         {30 * kMillisecond, (dir / "b.png").string()},
                         {0, (dir / "boot.png").string()},
                         {10 * kSecond, (dir / "after.png").string()}};
  ASSERT_EQ(run(TwoPictures), 0);
  // At 25 ms the display still shows the frame of 13.1 ms, though B was drawn at 22 ms.
  ExpectPicture(ReadPng(dir / "a.png"), PatternA);
  ExpectPicture(ReadPng(dir / "b.png"), PatternB);
  const Picture boot = ReadPng(dir / "boot.png");  // the text screen of power-on
  EXPECT_EQ(boot.width, 720);
  EXPECT_EQ(boot.height, 400);
  // After the end the last screen stays on the display.
  ExpectPicture(ReadPng(dir / "after.png"), PatternB);
  EXPECT_NE(notes.str().find("last screen"), std::string::npos) << notes.str();
}

TEST_F(Headless, UntilStopsTheEmulatedPcAtThatTime) {
  options.until = 250 * kMillisecond;
  options.framesDir = (dir / "frames").string();
  fs::create_directories(options.framesDir);
  options.screenshots = {{300 * kMillisecond, (dir / "late.png").string()}};
  static bool exitChainRan;
  exitChainRan = false;
  Tick last = 0;
  const int code = run([&] {
    pc::SetExitProc([] { exitChainRan = true; });
    for (;;) {
      last = pc::Machine::current()->now();
      pc::Delay(1);
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(exitChainRan);  // abandoned, not ended
  // The program's last millisecond began before the stop and would have ended after it.
  EXPECT_LT(last, 250 * kMillisecond);
  EXPECT_GE(last + kMillisecond, 250 * kMillisecond);
  EXPECT_NE(notes.str().find("--until"), std::string::npos) << notes.str();
  EXPECT_FALSE(fs::exists(dir / "late.png"));
  // Frames up to the stop and no further: retraces before 250 ms.
  std::size_t before = 0;
  while (pc::Vga::retraceStart(static_cast<std::int64_t>(before)) <= 250 * kMillisecond) ++before;
  EXPECT_EQ(FilesIn(options.framesDir).size(), before);
}

TEST_F(Headless, ProgramExitCodeIsTheRunnersResult) {
  const int codes[] = {0, 3, 203};
  for (int code : codes) EXPECT_EQ(run([code] { pc::Halt(code); }), code);
}

TEST_F(Headless, ConsoleIsMirroredAsUtf8) {
  run([] {
    pc::WriteLn("Fichero no encontrado. Adi\xA2s, se\xA4or.");
    pc::Write("\x82\xA0\xA3");
  });
  EXPECT_EQ(out.str(), "Fichero no encontrado. Adiós, señor.\néáú");
}

TEST_F(Headless, CtrlCInTheTerminalBecomesAKey) {
  std::signal(SIGINT, SIG_DFL);  // as from an interactive shell, whatever ran this test
  std::uint16_t key = 0;
  const int code = run([&] {
    std::raise(SIGINT);
    pc::Registers r;
    r.ax = 0x0000;
    pc::Intr(0x16, r);  // waits for the key
    key = r.ax;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(key, (host::kCtrlC.scanCode << 8) | host::kCtrlC.ascii);
}

TEST_F(Headless, WavRecordsWhatTheCardHandsOver) {
  options.wavFile = (dir / "sound.wav").string();
  const std::vector<std::uint8_t> block = {0x80, 0x90, 0xA0, 0x70, 0x60, 0x81};
  run([&] {
    // What the card does at its sample fetches.
    auto& hooks = pc::Machine::current()->hooks;
    hooks.onAudio(block.data(), block.size(), 2, 22222);
    pc::Delay(1);
    hooks.onAudio(block.data(), 4, 2, 22222);
  });
  const auto bytes = Bytes(dir / "sound.wav");
  ASSERT_EQ(bytes.size(), 44u + 10u);
  EXPECT_EQ(bytes[22], 2);  // channels
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.begin() + 50), block);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 50, bytes.end()),
            std::vector<std::uint8_t>(block.begin(), block.begin() + 4));
}

TEST_F(Headless, WavHoldsExactlyWhatTheCardTookFromDma) {
  options.wavFile = (dir / "sound.wav").string();
  std::vector<std::uint8_t> mono(1000), stereo(400);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<std::uint8_t>(255 - i * 7);
  run([&] {
    std::uint8_t* buffer = pc::Machine::current()->memory() + 0x20000;
    std::copy(mono.begin(), mono.end(), buffer);
    PlayBlock(1000, {0x40, 211, 0x14, 0xE7, 0x03});  // 22222 Hz, 1000 bytes, single-cycle
    pc::Delay(60);
    std::copy(stereo.begin(), stereo.end(), buffer);
    PlayBlock(400, {0xC0, 0x20, 0x8F, 0x01});  // the 16's 8-bit single-cycle, stereo: 200 frames
    pc::Delay(30);
  });
  // One file in one format: the change to stereo ends the recording, and says so.
  const auto wav = Bytes(dir / "sound.wav");
  ASSERT_EQ(wav.size(), 44u + mono.size());
  EXPECT_EQ(wav[22], 1);
  EXPECT_EQ(wav[24] | (wav[25] << 8), 22222);
  EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + 44, wav.end()), mono);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_NE(notes.str().find("sound.wav: the card changed from 22222 Hz mono to 22222 Hz stereo"), std::string::npos)
      << notes.str();

  // Stereo from the start: the file is all of it, and the 16 plays stereo frames at the DSP rate.
  fs::remove(dir / "sound.wav");
  run([&] {
    std::copy(stereo.begin(), stereo.end(), pc::Machine::current()->memory() + 0x20000);
    PlayBlock(400, {0x40, 211, 0xC0, 0x20, 0x8F, 0x01});  // 22222 Hz, then the 16's stereo command
    pc::Delay(30);
  });
  const auto both = Bytes(dir / "sound.wav");
  ASSERT_EQ(both.size(), 44u + stereo.size());
  EXPECT_EQ(both[22], 2);
  EXPECT_EQ(both[24] | (both[25] << 8), 22222);
  EXPECT_EQ(std::vector<std::uint8_t>(both.begin() + 44, both.end()), stereo);
}

TEST_F(Headless, APcStoppedInTheMiddleOfABlockRecordsAllTheCardTookUntilThen) {
  // However long the runs in which the card hands its sound over, the recording ends at the stop.
  std::vector<std::uint8_t> mono(1000);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<std::uint8_t>(i * 13 + 1);
  options.until = 100 * kMillisecond;
  std::vector<std::uint8_t> recorded[2];
  pc::Tick started = 0;
  for (int i = 0; i < 2; ++i) {
    options.wavFile = (dir / ("sound" + std::to_string(i) + ".wav")).string();
    pc::MachineConfig config;
    config.soundRun = i == 0 ? pc::MachineConfig::kLiveSoundRun : pc::MachineConfig::kFileSoundRun;
    run(
        [&] {
          pc::Delay(80);
          std::copy(mono.begin(), mono.end(), pc::Machine::current()->memory() + 0x20000);
          PlayBlock(1000, {0x40, 211, 0x14, 0xE7, 0x03});  // 45 us a byte: 45 ms, cut at 100 ms
          started = pc::Machine::current()->now();
          pc::Delay(100);
        },
        config);
    const auto bytes = Bytes(options.wavFile);
    ASSERT_GE(bytes.size(), 44u);
    recorded[i].assign(bytes.begin() + 44, bytes.end());
  }
  const auto expected = static_cast<std::size_t>((100 * kMillisecond - started) / (45 * pc::kMicrosecond));
  EXPECT_NEAR(static_cast<double>(recorded[1].size()), static_cast<double>(expected), 2.0);
  EXPECT_EQ(recorded[1], std::vector<std::uint8_t>(mono.begin(), mono.begin() + recorded[1].size()));
  EXPECT_EQ(recorded[0], recorded[1]);
}

// Blocks of 1000 bytes at 22222 Hz, one after another, each waited for; SIGTERM after the fifth.
// Returns when a key is waiting; `blocks` counts what was played.
std::vector<std::uint8_t> g_block;
int g_blocks = 0;
bool g_exitChainRan = false;
std::uint16_t g_key = 0;
void PlayUntilAKey() {
  pc::SetExitProc([] { g_exitChainRan = true; });
  std::copy(g_block.begin(), g_block.end(), pc::Machine::current()->memory() + 0x20000);
  for (;;) {
    PlayBlock(1000, {0x40, 211, 0x14, 0xE7, 0x03});
    pc::Delay(50);  // the block takes 45 ms
    if (++g_blocks == 5) std::raise(SIGTERM);
    if (pc::KeyPressed()) break;
  }
  pc::Registers r;
  r.ax = 0x0000;
  pc::Intr(0x16, r);
  g_key = r.ax;
}

TEST_F(Headless, SigtermEndsLikeClosingTheWindowAndTheWavHoldsAllThatPlayed) {
  options.wavFile = (dir / "sound.wav").string();
  g_block.resize(1000);
  for (std::size_t i = 0; i < g_block.size(); ++i) g_block[i] = static_cast<std::uint8_t>(i * 7 + 3);
  g_blocks = 0;
  g_exitChainRan = false;
  EXPECT_EQ(run(PlayUntilAKey), 0);
  EXPECT_TRUE(g_exitChainRan);
  EXPECT_EQ(g_key, (host::kEscape.scanCode << 8) | host::kEscape.ascii);
  EXPECT_GE(g_blocks, 5);
  // The header is complete and counts every byte, and the bytes are every block in turn.
  const auto bytes = Bytes(dir / "sound.wav");
  ASSERT_GE(bytes.size(), 44u);
  auto u32 = [&](std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), bytes.size() - 8);
  EXPECT_EQ(u32(40), static_cast<std::uint32_t>(g_blocks) * 1000u);
  ASSERT_EQ(bytes.size(), 44u + static_cast<std::size_t>(g_blocks) * 1000u);
  for (int b = 0; b < g_blocks; ++b)
    EXPECT_TRUE(std::equal(g_block.begin(), g_block.end(), bytes.begin() + 44 + b * 1000)) << "block " << b;
}

TEST_F(Headless, AProgramDeafToSigtermIsStoppedAfterItsGraceOrASecondOne) {
  struct Case {
    int signals;
    const char* note;
    Tick before;  // the stop comes no later than this after the first signal
  };
  const Case cases[] = {{1, "did not end within", host::Session::kEndGrace + 10 * kMillisecond},
                        {2, "SIGTERM again", 10 * kMillisecond}};
  for (const auto& c : cases) {
    notes.str("");
    static bool ran;
    ran = false;
    Tick sent = 0, last = 0;
    EXPECT_EQ(run([&] {
                pc::SetExitProc([] { ran = true; });
                pc::Delay(100);
                sent = pc::Machine::current()->now();
                for (int i = 0; i < c.signals; ++i) std::raise(SIGTERM);
                for (;;) {  // never looks at the keyboard
                  last = pc::Machine::current()->now();
                  pc::Delay(1);
                }
              }),
              0);
    EXPECT_FALSE(ran);
    EXPECT_NE(notes.str().find(c.note), std::string::npos) << notes.str();
    EXPECT_LE(last - sent, c.before);
    EXPECT_GE(last - sent, c.before - 20 * kMillisecond);
  }
}

TEST_F(Headless, OutputThatCannotBeCreatedStartsNothing) {
  options.wavFile = (dir / "missing" / "sound.wav").string();
  bool started = false;
  EXPECT_EQ(run([&] { started = true; }), 2);
  EXPECT_FALSE(started);
  EXPECT_NE(notes.str().find("--wav="), std::string::npos) << notes.str();
}

}  // namespace
