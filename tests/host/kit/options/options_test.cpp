/*
 * Checks the path from command-line words to a configured machine. ParseCommandLine splits the
 * words into host settings and DOS arguments or yields a one-line error, and MachineConfigFor
 * turns an accepted line into a pc::MachineConfig. CheckHostPaths is a separate, later step that
 * tests the named files and directories against the real file system, so a line can parse well and
 * still be refused there. The last test parses the same words for both programs and compares what
 * each accepts with its own help text. Most tests are tables: a row holds the input and the
 * expected outcome, and SCOPED_TRACE names the row that fails.
 */
#include "host/kit/options/options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "host/native/native_sinks.hpp"

namespace {

using host::CommandLine;
using host::ParseCommandLine;
using Args = std::vector<std::string>;

// Names no program, so the parser's default applies; that default takes options velmor refuses,
// such as --window and --frames, which the tables below rely on.
CommandLine Parse(const Args& args) { return ParseCommandLine(std::span<const std::string>(args)); }

// A word starting with two dashes belongs to the host until a bare "--" ends the host's part. That
// first "--" is dropped and everything after it passes unchanged: "--headless -- -- --until=abc"
// leaves "--" and "--until=abc" for DOS, though --until=abc would be an error before the
// separator. Words with one dash, a slash or no prefix go to DOS in the order given.
TEST(HostOptions, RoutesArgumentsBetweenHostAndDos) {
  struct Case {
    Args args;
    Args dos;
    bool ok;
  };
  const Case cases[] = {
      {{"--address=/data/x"}, {}, false},  // never reaches DOS, where it would read as -a and /d
      {{"-I7", "--address=/data/x", "/d3"}, {}, false},
      {{"--", "--foo", "-a240"}, {"--foo", "-a240"}, true},
      {{"/d3", "-I7"}, {"/d3", "-I7"}, true},
      {{"-I7", "--headless", "nosound"}, {"-I7", "nosound"}, true},
      {{"--headless", "--", "--", "--until=abc"}, {"--", "--until=abc"}, true},
      {{"-", "-H", "setup-h.mod"}, {"-", "-H", "setup-h.mod"}, true},
      {{"--"}, {}, true},
      {{}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.ok(), c.ok) << line.error;
    // The empty list in a refused row is only a filler; what a failed parse leaves in dosArguments
    // is not fixed here.
    if (c.ok) {
      EXPECT_EQ(line.dosArguments, c.dos);
    }
  }
}

TEST(HostOptions, ErrorIsOneLineNamingTheArgument) {
  // Many rows sit just outside a limit whose accepted side is in ValuesReachTheirSettings: memory
  // 63 and 545 against 64 and 544, volume 401 against 400, latency 501 against 500. Others fix the
  // number format: --refresh=60.0001 has a fourth decimal while 144.001 passes, and --card-irq=0x5
  // is refused although --card-port takes a 0x prefix. When a limit moves, both tables have to
  // move with it.
  const std::string bad[] = {
      "--address=/data/x",
      "--Headless",
      "--help2",
      "--until=abc",
      "--until=-1",
      "--until=",
      "--until",
      "--until=1e3",
      "--until=1.2.3",
      "--until=.",
      "--headless=yes",
      "--key-at=x",
      "--screenshot=5",
      "--screenshot=x:f.png",
      "--screenshot=5:",
      "--screenshot=:f.png",
      "--card=sb32",
      "--card=",
      "--card-port=225",
      "--card-port=300",
      "--card-port=0x1F0",
      "--card-port=zz",
      "--card-port=-220",
      "--card-irq=4",
      "--card-irq=11",
      "--card-irq=0x5",
      "--card-dma=2",
      "--card-dma=",
      "--memory=63",
      "--memory=545",
      "--memory=abc",
      "--memory=+100",
      "--video-bus=0",
      "--video-bus=-5",
      "--video-bus=1.5",
      "--frames=",
      "--wav=",
      "--dos-dir=",
      "--music=",
      "--exit-on-end=1",
      "--until=1234567890",
      "--scale=smooth",
      "--scale=",
      "--window=800",
      "--window=300x200",
      "--window=800x600x2",
      "--window=-800x600",
      "--refresh=monitor",
      "--refresh=20",
      "--refresh=501",
      "--refresh=60.0001",
      "--refresh=",
      "--volume=401",
      "--volume=-1",
      "--volume=50%",
      "--audio-latency=5",
      "--audio-latency=501",
      "--audio-latency=40ms",
      "--video=",
      "--video-size=1281x960",
      "--video-size=100x100",
      "--video-size=1280",
      "--screenshot-4x3=5",
      "--screenshot-4x3=x:f.png",
      "--capture-dir=",
      "--stats=1",
      "--fullscreen=no",
  };
  for (const auto& arg : bad) {
    SCOPED_TRACE(arg);
    // The bad word stands between two good DOS arguments, so the error has to pick out the
    // offending word itself, in full and with its value.
    const CommandLine line = Parse({"-I5", arg, "x"});
    ASSERT_FALSE(line.ok());
    EXPECT_NE(line.error.find(arg), std::string::npos) << line.error;
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
  }
}

TEST(HostOptions, ValuesReachTheirSettings) {
  using host::HostOptions;
  struct Case {
    // A std::function because some rows capture the local s by reference; the table never outlives
    // s, so the reference stays valid.
    std::string arg;
    std::function<bool(const HostOptions&)> holds;
  };
  // One second in ticks. A tick is a nanosecond, as the row for 0.000000001 expects exactly 1.
  // Digits past the ninth are cut off, not rounded: 1.0000000019 gives s + 1, where rounding would
  // give s + 2.
  const pc::Tick s = pc::kSecond;
  const Case cases[] = {
      {"--headless", [](const HostOptions& o) { return o.headless; }},
      {"--help", [](const HostOptions& o) { return o.help; }},
      {"--exit-on-end", [](const HostOptions& o) { return o.exitOnEnd; }},
      {"--until=60", [&](const HostOptions& o) { return o.until == 60 * s; }},
      {"--until=0", [&](const HostOptions& o) { return o.until == 0; }},
      {"--until=2.", [&](const HostOptions& o) { return o.until == 2 * s; }},
      {"--until=.5", [&](const HostOptions& o) { return o.until == s / 2; }},
      {"--until=0.000000001", [&](const HostOptions& o) { return o.until == 1; }},
      {"--until=1.0000000019", [&](const HostOptions& o) { return o.until == s + 1; }},
      {"--key-at=2.25", [&](const HostOptions& o) { return o.keyAt == std::vector<pc::Tick>{2 * s + s / 4}; }},
      {"--frames=out/f", [](const HostOptions& o) { return o.framesDir == "out/f"; }},
      {"--screenshot=1.5:a:b.png",
       [&](const HostOptions& o) {
         // Only the first colon separates time from file name, so "1.5:a:b.png" means one and a
         // half seconds and the file "a:b.png".
         return o.screenshots.size() == 1 && o.screenshots[0].at == s + s / 2 && o.screenshots[0].file == "a:b.png";
       }},
      {"--wav=x.wav", [](const HostOptions& o) { return o.wavFile == "x.wav"; }},
      {"--dos-dir=assets", [](const HostOptions& o) { return o.dosDir == "assets"; }},
      {"--music=song.mod", [](const HostOptions& o) { return o.musicFile == "song.mod"; }},
      {"--memory=64", [](const HostOptions& o) { return o.memoryKiB == 64u; }},
      {"--memory=544", [](const HostOptions& o) { return o.memoryKiB == 544u; }},
      {"--video-bus=4480000", [](const HostOptions& o) { return o.videoBusBytesPerSecond == 4480000u; }},
      {"--card=none", [](const HostOptions& o) { return o.card.model == pc::CardModel::none; }},
      {"--card=sb", [](const HostOptions& o) { return o.card.model == pc::CardModel::sb; }},
      {"--card=pro", [](const HostOptions& o) { return o.card.model == pc::CardModel::pro; }},
      {"--card=sb16", [](const HostOptions& o) { return o.card.model == pc::CardModel::sb16; }},
      {"--card-port=240", [](const HostOptions& o) { return o.card.port == 0x240; }},
      {"--card-port=0x200", [](const HostOptions& o) { return o.card.port == 0x200; }},
      {"--card-port=0X280", [](const HostOptions& o) { return o.card.port == 0x280; }},
      {"--card-irq=10", [](const HostOptions& o) { return o.card.irq == 10; }},
      {"--card-irq=2", [](const HostOptions& o) { return o.card.irq == 2; }},
      {"--card-dma=0", [](const HostOptions& o) { return o.card.dma == 0; }},
      {"--card-dma=3", [](const HostOptions& o) { return o.card.dma == 3; }},
      {"--fullscreen", [](const HostOptions& o) { return o.fullscreen; }},
      {"--window=1000x750",
       [](const HostOptions& o) {
         return o.window == host::Size{1000, 750};
       }},
      {"--window=320X240",
       [](const HostOptions& o) {
         // The separator may be a capital X too, and 320x240 is accepted where the error table
         // refuses 300x200.
         return o.window == host::Size{320, 240};
       }},
      {"--scale=integer", [](const HostOptions& o) { return o.scale == host::ScaleMode::integer; }},
      {"--scale=sharp", [](const HostOptions& o) { return o.scale == host::ScaleMode::sharp; }},
      {"--refresh=display",
       [](const HostOptions& o) { return o.refresh == host::RefreshMode::display && o.refreshMilliHz == 0; }},
      {"--refresh=vga",
       [](const HostOptions& o) { return o.refresh == host::RefreshMode::vga && o.refreshMilliHz == 0; }},
      {"--refresh=60",
       [](const HostOptions& o) { return o.refresh == host::RefreshMode::fixed && o.refreshMilliHz == 60000; }},
      {"--refresh=59.94", [](const HostOptions& o) { return o.refreshMilliHz == 59940; }},
      {"--refresh=144.001", [](const HostOptions& o) { return o.refreshMilliHz == 144001; }},
      {"--volume=0", [](const HostOptions& o) { return o.volumePercent == 0; }},
      {"--volume=400", [](const HostOptions& o) { return o.volumePercent == 400; }},
      {"--audio-latency=10", [](const HostOptions& o) { return o.audioLatencyMs == 10; }},
      {"--audio-latency=500", [](const HostOptions& o) { return o.audioLatencyMs == 500; }},
      {"--video=out/show.mp4", [](const HostOptions& o) { return o.videoFile == "out/show.mp4"; }},
      {"--video-size=640x480",
       [](const HostOptions& o) {
         return o.videoSize == host::Size{640, 480};
       }},
      {"--video-size=1920x1080",
       [](const HostOptions& o) {
         return o.videoSize == host::Size{1920, 1080};
       }},
      {"--screenshot-4x3=2:t.png",
       [&](const HostOptions& o) {
         // Both screenshot options fill the same list; the large flag is what tells a
         // --screenshot-4x3 entry from a plain one.
         return o.screenshots.size() == 1 && o.screenshots[0].large && o.screenshots[0].at == 2 * s;
       }},
      {"--capture-dir=caps", [](const HostOptions& o) { return o.captureDir == "caps"; }},
      {"--stats", [](const HostOptions& o) { return o.stats; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const CommandLine line = Parse({c.arg});
    ASSERT_TRUE(line.ok()) << line.error;
    EXPECT_TRUE(c.holds(line.host));
    // A host option must leave nothing behind for the DOS program, which would read it as switches
    // of its own.
    EXPECT_TRUE(line.dosArguments.empty());
  }
}

TEST(HostOptions, RepeatableOptionsKeepEveryValueInOrder) {
  const CommandLine line =
      Parse({"--key-at=3", "--key-at=1", "--screenshot=2:b.png", "--screenshot=1:a.png", "--key-at=1"});
  ASSERT_TRUE(line.ok()) << line.error;
  // The times stay as typed, 3, 1, 1: neither sorted nor freed of duplicates. Code that needs them
  // in time order has to sort them itself.
  EXPECT_EQ(line.host.keyAt, (std::vector<pc::Tick>{3 * pc::kSecond, pc::kSecond, pc::kSecond}));
  ASSERT_EQ(line.host.screenshots.size(), 2u);
  EXPECT_EQ(line.host.screenshots[0].file, "b.png");
  EXPECT_EQ(line.host.screenshots[1].file, "a.png");
}

TEST(HostOptions, DefaultsAreTheOnesDocumented) {
  const host::HostOptions o = Parse({}).host;
  EXPECT_EQ(o.scale, host::ScaleMode::sharp);
  EXPECT_FALSE(o.fullscreen);
  // The window size is optional and stays empty unless --window is given, so no default size can
  // be mistaken for a request.
  EXPECT_FALSE(o.window);
  EXPECT_EQ(o.refresh, host::RefreshMode::vga);
  EXPECT_EQ(o.audioLatencyMs, 40);
  EXPECT_EQ(o.volumePercent, 100);
  EXPECT_EQ(o.videoSize, (host::Size{1280, 960}));
  EXPECT_EQ(o.captureDir, "capture");
  // The VGA's own rate: a 25.175 MHz pixel clock over 800 x 449 clocks a frame gives about 70.086
  // Hz.
  EXPECT_NEAR(host::RefreshHz(o), 70.086, 0.001);
  EXPECT_FALSE(o.stats);
}

TEST(HostOptions, ARefreshRateTimesTheEmulatedDisplay) {
  // 60 Hz: a retrace every sixtieth of a second, and the bus moves one screen in that time.
  const pc::MachineConfig config = host::MachineConfigFor(Parse({"--refresh=60"}));
  pc::Machine m(config);
  EXPECT_NEAR(host::RefreshHz(Parse({"--refresh=60"}).host), 60.0, 1e-9);
  const double period = 1e9 / 60;
  // Sixty retraces must span one second to within a tick. A period rounded to whole nanoseconds,
  // 16,666,667 instead of 16,666,666.67, would already be 20 ticks off here.
  EXPECT_NEAR(static_cast<double>(m.vga().retraceAt(60) - m.vga().retraceAt(0)), static_cast<double>(pc::kSecond), 1.0);
  // The first retrace does not start at time 0 but 412 lines into a frame of 449, which at 60 Hz
  // is about 15,293,244 ns.
  EXPECT_NEAR(static_cast<double>(m.vga().retraceAt(0)), period * 412.0 / 449.0, 1.0);
  // 64000 bytes are one 320x200 screen at a byte a pixel. Moving them in a sixtieth of a second
  // means the bus rate follows the refresh rate, here 3,840,000 bytes a second.
  EXPECT_NEAR(static_cast<double>(m.videoBusCost(0xA0000, 64000)), period, 1.0);
  // The default keeps the VGA's own timing to the nanosecond.
  pc::Machine vga(host::MachineConfigFor(Parse({})));
  // The far frame numbers show up drift: frame 123456 is almost half an hour in, where even a tiny
  // error in the period would have added up. Hence the exact comparison, without a tolerance.
  for (std::int64_t n : {0, 1, 700, 123456}) EXPECT_EQ(vga.vga().retraceAt(n), pc::Vga::retraceStart(n));
  EXPECT_EQ(vga.videoBusCost(0xA0000, 64000), pc::Vga::framePeriodFloor());
}

TEST(HostOptions, DefaultsLeaveTheMachineAsConfigured) {
  const CommandLine line = Parse({});
  // A default-constructed config is the yardstick, so a changed default in pc::MachineConfig needs
  // no change to the comparisons with it.
  const pc::MachineConfig fresh;
  const pc::MachineConfig c = host::MachineConfigFor(line);
  EXPECT_EQ(c.heapKiB, fresh.heapKiB);
  // Zero does not make the bus free: with these same defaults the test above finds that a
  // 64000-byte screen costs one frame period.
  EXPECT_EQ(c.videoBusBytesPerSecond, 0u);
  EXPECT_EQ(c.dosDirectory, std::filesystem::path("."));
  EXPECT_FALSE(c.mappedFile);
  EXPECT_EQ(c.card.model, fresh.card.model);
  EXPECT_EQ(c.card.port, fresh.card.port);
  EXPECT_EQ(c.card.irq, fresh.card.irq);
  EXPECT_EQ(c.card.dma, fresh.card.dma);
}

TEST(HostOptions, SoundComesInLongRunsOnlyWhenNoOneListensAndNoVideoIsMade) {
  // A video's sound takes 4 ms without a run for the card's silence: long runs would put
  // silence into the music.
  struct Case {
    std::vector<std::string> args;
    bool listening;
    pc::Tick run;
  };
  // The long file run needs both conditions: nobody listening and no video. The third row isolates
  // the video, as it is headless and unheard like the second yet keeps the live run.
  const Case cases[] = {{{}, true, pc::MachineConfig::kLiveSoundRun},
                        {{"--headless", "--wav=a.wav"}, false, pc::MachineConfig::kFileSoundRun},
                        {{"--headless", "--video=a.mp4"}, false, pc::MachineConfig::kLiveSoundRun},
                        {{"--video=a.mp4"}, true, pc::MachineConfig::kLiveSoundRun}};
  for (const Case& c : cases) {
    const CommandLine line = Parse(c.args);
    ASSERT_TRUE(line.ok()) << line.error;
    EXPECT_EQ(host::MachineConfigFor(line, c.listening).soundRun, c.run) << testing::PrintToString(c.args);
  }
}

TEST(HostOptions, MachineConfigCarriesTheSettings) {
  const CommandLine line = Parse({"-I7", "--memory=100", "--video-bus=1000000", "--dos-dir=d", "--music=m.mod",
                                  "--card=pro", "--card-port=0x240", "--card-irq=7", "--card-dma=3", "/d3"});
  ASSERT_TRUE(line.ok()) << line.error;
  const pc::MachineConfig c = host::MachineConfigFor(line);
  // The two DOS arguments stood at either end of the line; with the host options between them
  // taken out, they must remain in order.
  EXPECT_EQ(c.arguments, (Args{"-I7", "/d3"}));
  EXPECT_EQ(c.heapKiB, 100u);
  EXPECT_EQ(c.videoBusBytesPerSecond, 1000000u);
  EXPECT_EQ(c.dosDirectory, std::filesystem::path("d"));
  ASSERT_TRUE(c.mappedFile);
  EXPECT_EQ(*c.mappedFile, std::filesystem::path("m.mod"));
  // The file from --music keeps its host path, m.mod, but is paired with this name in the config,
  // so the two are checked separately.
  EXPECT_EQ(c.mappedFileName, "mirkalon.dat");
  EXPECT_EQ(c.card.model, pc::CardModel::pro);
  EXPECT_EQ(c.card.port, 0x240);
  EXPECT_EQ(c.card.irq, 7);
  EXPECT_EQ(c.card.dma, 3);
}

TEST(HostOptions, HelpListsExactlyTheOptionsTheParserKnows) {
  const std::string help = host::HelpText(host::Program::mirkalon);
  // A match ends at the first character that cannot be in a name, so text like "--until=60" yields
  // "until". Options with a single dash do not match and are looked up as plain text at the end.
  const std::regex option("--([a-z][a-z0-9-]*)");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
    named.insert((*it)[1]);
  // Kept by hand, apart from the option table, so that an option lost from the help text is
  // noticed. The loop after it checks the other direction: a name in the help must be known to the
  // parser.
  for (const char* expected :
       {"help",      "version",       "headless",      "until",    "key-at",     "frames",      "screenshot", "screenshot-4x3",
        "wav",       "exit-on-end",   "dos-dir",  "music",      "memory",      "video-bus",  "card",
        "card-port", "card-irq",      "card-dma", "fullscreen", "window",      "scale",      "refresh",
        "volume",    "audio-latency", "video",    "video-size", "capture-dir", "stats"})
    EXPECT_TRUE(named.contains(expected)) << expected;
  for (const auto& name : named) {
    // The name is given without a value, so options such as --until fail here anyway; only an
    // error that says "unknown" counts.
    const CommandLine line = Parse({"--" + name});
    EXPECT_EQ(line.error.find("unknown"), std::string::npos) << "--help names --" << name << ": " << line.error;
  }
  for (const char* dos : {"-Ix", "-Dx", "-Axxx", "-NOSOUND", "-H"}) EXPECT_NE(help.find(dos), std::string::npos) << dos;
}

// Gives each test an empty directory of its own and removes it afterwards, also when an assertion
// has ended the test early.
class HostPaths : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("host_paths_" + std::to_string(::getpid()) + "_" +
                                                    testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(HostPaths, NamesWhatCannotBeUsed) {
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // check. It serves both as a music file and as something that is not a directory.
  std::ofstream(dir / "song.mod") << "M.K.";
  struct Case {
    Args args;
    bool ok;
  };
  const std::string d = dir.string();
  // Missing directories are treated in two ways: --frames may name a path that does not exist yet,
  // while --wav, --screenshot and --video need the parent directory to be there already. A path
  // that runs through a plain file, as in song.mod/x, fails even for --frames.
  const Case cases[] = {
      {{"--dos-dir=" + d}, true},
      {{"--dos-dir=" + d + "/missing"}, false},
      {{"--dos-dir=" + d + "/song.mod"}, false},
      {{"--music=" + d + "/song.mod"}, true},
      {{"--music=" + d + "/missing.mod"}, false},
      {{"--music=" + d}, false},
      {{"--frames=" + d + "/new/frames"}, true},
      {{"--frames=" + d + "/song.mod/x"}, false},
      {{"--wav=" + d + "/a.wav", "--screenshot=1:" + d + "/s.png"}, true},
      {{"--wav=" + d + "/missing/a.wav"}, false},
      {{"--screenshot=1:" + d + "/missing/s.png"}, false},
      {{"--video=" + d + "/v.mp4"}, true},
      {{"--video=" + d + "/missing/v.mp4"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = Parse(c.args);
    ASSERT_TRUE(line.ok()) << line.error;
    const auto problem = host::CheckHostPaths(line.host, host::NativeSinks::NativeOutputChecks());
    // An empty optional means the paths are usable; otherwise it holds the message.
    EXPECT_EQ(!problem, c.ok) << problem.value_or("");
    if (problem) {
      // The message must name the option up to its equals sign, such as "--wav". The first
      // argument is enough, since the refused rows have only one.
      EXPECT_NE(problem->find(c.args[0].substr(0, c.args[0].find('='))), std::string::npos) << *problem;
    }
  }
  // The check itself creates the frames directory, not just the later writing, so calling
  // CheckHostPaths changes the disk.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new/frames"));
}

}  // namespace

namespace {

// Each program takes the rows that say so, refuses the other's with one line naming both, and
// its --help names exactly what it takes.
TEST(HostOptions, EachProgramTakesItsOwnRowsAndItsHelpListsThem) {
  using host::Program;
  struct Case {
    std::string arg;
    // Whether each program accepts the argument. Every row is accepted by at least one of them, so
    // a refusal must say whose option it is and not call it unknown.
    bool mirkalon, velmor;
  };
  const Case cases[] = {
      {"--trace", false, true},
      {"--loop", false, true},
      {"--no-loop", false, true},
      {"--frames=f", true, false},
      {"--music=m.mod", true, false},
      {"--video=v.mp4", true, false},
      {"--screenshot=1:a.png", true, false},
      {"--window=640x480", true, false},
      {"--dos-dir=d", true, false},
      {"--wav=a.wav", true, true},
      {"--volume=300", true, true},
      {"--audio-latency=200", true, true},
      {"--until=3", true, true},
      {"--card=pro", true, true},
      {"--memory=100", true, true},
      {"--headless", true, true},
      {"--stats", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const std::vector<std::string> args{c.arg};
    const host::CommandLine m = host::ParseCommandLine(args, Program::mirkalon);
    const host::CommandLine v = host::ParseCommandLine(args, Program::velmor);
    EXPECT_EQ(m.ok(), c.mirkalon) << m.error;
    EXPECT_EQ(v.ok(), c.velmor) << v.error;
    for (const host::CommandLine* refused : {&m, &v})
      if (!refused->ok()) {
        EXPECT_NE(refused->error.find("is an option of"), std::string::npos) << refused->error;
      }
  }
  // The table only proves acceptance; this shows that velmor's values reach the settings as well.
  const std::vector<std::string> live{"--volume=300", "--audio-latency=200"};
  const host::CommandLine v = host::ParseCommandLine(live, Program::velmor);
  EXPECT_EQ(v.host.volumePercent, 300);
  EXPECT_EQ(v.host.audioLatencyMs, 200);

  for (Program p : {Program::mirkalon, Program::velmor}) {
    // Held in a variable because the regex iterator points into the string and would dangle on a
    // temporary.
    const std::string help = host::HelpText(p);
    const std::regex option("--([a-z][a-z0-9-]*)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
      const std::vector<std::string> one{"--" + (*it)[1].str()};
      const std::string error = host::ParseCommandLine(one, p).error;
      EXPECT_EQ(error.find("unknown"), std::string::npos) << error;
      // The bare name may fail for want of a value, but must not fail as the other program's
      // option: help that lists a foreign row is caught here.
      EXPECT_EQ(error.find("is an option of"), std::string::npos) << error;
    }
    // A section's heading appears once.
    EXPECT_EQ(help.find("Capture:"), help.rfind("Capture:"));
  }
  EXPECT_EQ(host::HelpText(Program::velmor).find("--frames"), std::string::npos);
  EXPECT_EQ(host::HelpText(Program::mirkalon).find("--trace"), std::string::npos);
}

}  // namespace
