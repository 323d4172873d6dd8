// The text-mode start-up: the speed-test pause, the status line for each card, the help option
// before any probing, the two load-error screens, and the music starting behind it all.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/ports.hpp"
#include "platform/vga.hpp"
#include "player/control.hpp"
#include "player/player.hpp"
#include "soundcard/dma_blocks.hpp"
#include "soundcard/dsp.hpp"
#include "startup/main_block.hpp"
#include "startup/text_startup.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/module_builder.hpp"

namespace {

using testing_pc::FreshMachine;
using testing_pc::ModuleBuilder;
using testing_pc::ScratchDirectory;

constexpr const char* SpeedTestLine = "Testing System-Speed, please wait ...";

// The defaults describe a machine with no card, so make({}) serves the tests that need no sound
// hardware. The arguments become the program's DOS command line.
struct CardSetup {
  pc::CardModel model = pc::CardModel::none;
  std::uint16_t port = 0x220;
  std::uint8_t irq = 5;
  std::uint8_t dma = 1;
  std::vector<std::string> arguments;
};

CardSetup Card(pc::CardModel model, std::uint16_t port = 0x220, std::uint8_t irq = 5, std::uint8_t dma = 1,
               std::vector<std::string> arguments = {}) {
  return CardSetup{model, port, irq, dma, std::move(arguments)};
}

pc::MachineConfig ConfigFor(const ScratchDirectory& dir, const CardSetup& s) {
  pc::MachineConfig config;
  config.dosDirectory = dir.path();
  config.arguments = s.arguments;
  config.card = {s.model, s.port, s.irq, s.dma};
  return config;
}

// A short song: one pattern whose rows each start a looping sample on channel 1.
ModuleBuilder Song() {
  ModuleBuilder b;
  b.instrument(1, testing_pc::Sample(testing_pc::Ramp(4000), 64, 0, 4000));
  for (int row = 1; row <= 64; row += 4) b.cell(0, row, 1, 428, 1);
  b.order({0, 0, 0});
  return b;
}

// Call make() before running anything: it replaces the machine and its console text, while heard
// keeps growing until a test clears it. dir is declared first, so it is destroyed last and
// outlives the machine using it.
class TextStartupTest : public ::testing::Test {
 protected:
  void make(const CardSetup& s) {
    m = std::make_unique<FreshMachine>(ConfigFor(dir, s));
    (*m)->hooks.onAudio = [this](const std::uint8_t* samples, std::size_t bytes, int, int) {
      heard.insert(heard.end(), samples, samples + bytes);
    };
  }
  // Runs the intro's start-up as far as the music, then `after`, then ends the program.
  template <class F>
  int runStartup(F after) {
    // The data file's name is set before LoadMusicData needs it. When a load error or the help
    // option ends the program early, after is not reached, and run still returns the exit code.
    return m->run([&] {
      PlayerInit();
      DataFileName = "mirkalon.dat";
      TextModeStartup();
      LoadMusicData();
      after();
    });
  }

  ScratchDirectory dir;
  std::unique_ptr<FreshMachine> m;
  std::vector<std::uint8_t> heard;
};

TEST_F(TextStartupTest, SpeedTestWaitsSeventyOneFrames) {
  make({});
  pc::Tick start = 0, end = 0;
  m->run([&] {
    start = (*m)->now();
    SpeedTest();
    end = (*m)->now();
  });
  EXPECT_EQ(m->console, std::string(SpeedTestLine) + "\n");
  // A frame lasts kFrameNumNs / kFrameDen ticks, hence the inverse factor. The pause may begin
  // inside a frame, which shortens its first wait, so the result may be a fraction between 70 and
  // 71.
  const double frames = static_cast<double>(end - start) * pc::Vga::kFrameDen / pc::Vga::kFrameNumNs;
  EXPECT_GT(frames, 70.0);
  EXPECT_LE(frames, 71.0);
}

TEST_F(TextStartupTest, WaitFrameReturnsAtTheEndOfARetrace) {
  make({});
  m->run([&] {
    for (int i = 0; i < 5; ++i) {
      WaitFrame();
      // Bit 3 of port 3DAh is set during vertical retrace, so 0 here shows that the retrace has
      // ended, not just begun.
      EXPECT_EQ(pc::inb(0x3DA) & 0x08, 0);
      const pc::Tick after = (*m)->now();
      // This wait starts right where the previous one ended, so it should span one whole frame.
      WaitFrame();
      const pc::Tick frame = (*m)->now() - after;
      EXPECT_NEAR(static_cast<double>(frame), static_cast<double>(pc::Vga::kFrameNumNs / pc::Vga::kFrameDen), 5000.0);
    }
  });
}

TEST_F(TextStartupTest, StatusLineForEachCard) {
  struct Case {
    CardSetup setup;
    const char* line;
  };
  // Options steer the probing: -a260 finds the card at 260h, while -a240 with the card at 220h
  // finds none. -NOSOUND still gives the normal status line. IRQ 10h is expected both for the card
  // on IRQ 9 and for the unmatched DMA channel.
  const std::vector<Case> cases = {
      {Card(pc::CardModel::sb16, 0x220, 5, 1), "Soundblaster 16 ASP o compatible detectada en 220h, IRQ 5."},
      {Card(pc::CardModel::pro, 0x240, 7, 1), "Soundblaster Pro o compatible detectada en 240h, IRQ 7."},
      {Card(pc::CardModel::sb, 0x280, 3, 1), "Soundblaster o compatible detectada en 280h, IRQ 3."},
      {Card(pc::CardModel::sb, 0x200, 5, 3, {"/d3"}), "Soundblaster o compatible detectada en h, IRQ 5."},
      // The card's channel is not the one asked for: no test block ends, no line answers.
      {Card(pc::CardModel::sb, 0x200, 5, 3), "Soundblaster o compatible detectada en h, IRQ 10h."},
      {Card(pc::CardModel::sb16, 0x220, 7, 1, {"-I7"}), "Soundblaster 16 ASP o compatible detectada en 220h, IRQ 7."},
      {Card(pc::CardModel::sb16, 0x260, 5, 1, {"-a260"}), "Soundblaster 16 ASP o compatible detectada en 260h, IRQ 5."},
      {Card(pc::CardModel::sb16, 0x220, 5, 1, {"-NOSOUND"}),
       "Soundblaster 16 ASP o compatible detectada en 220h, IRQ 5."},
      {Card(pc::CardModel::sb16, 0x220, 9, 1), "Soundblaster 16 ASP o compatible detectada en 220h, IRQ 10h."},
      {Card(pc::CardModel::sb16, 0x220, 5, 1, {"-a240"}), "Soundblaster no detectada."},
      {Card(pc::CardModel::sb16, 0x220, 5, 1, {"-D5"}), "Soundblaster no detectada."},
      {Card(pc::CardModel::sb16, 0x220, 5, 1, {"-I9"}), "Soundblaster no detectada."},
      {Card(pc::CardModel::none), "Soundblaster no detectada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    make(c.setup);
    m->run([] {
      PlayerInit();
      TextModeStartup();
    });
    // The console log keeps both lines, but the screen shows the status line alone in its top row,
    // so the speed-test line must have been cleared away.
    EXPECT_EQ(m->console, std::string(SpeedTestLine) + "\n" + c.line + "\n");
    const auto screen = testing_pc::ScreenLines(**m);
    EXPECT_EQ(screen[0], c.line);
    EXPECT_TRUE(std::all_of(screen.begin() + 1, screen.end(), [](const std::string& l) { return l.empty(); }));
    EXPECT_TRUE(StereoEnabled);
    EXPECT_EQ(RatePresetNumber, 22);
  }
}

TEST_F(TextStartupTest, HelpComesAfterThePauseAndBeforeAnyProbing) {
  make(Card(pc::CardModel::sb16, 0x220, 5, 1, {"-h"}));
  m->tracePorts();
  pc::Tick end = 0;
  const int code = m->run([&] {
    PlayerInit();
    TextModeStartup();
    ADD_FAILURE() << "TextModeStartup returned";
  });
  end = (*m)->now();
  EXPECT_EQ(code, 0);
  // With position 0, rfind can match at the very start alone, so this tests a prefix and leaves
  // the rest of the help text open.
  EXPECT_EQ(m->console.rfind(std::string(SpeedTestLine) + "\n *V*E*L*M*O*R* PLAYER \n", 0), 0u);
  // The range covers base addresses 200h to 280h with sixteen ports apiece, so a single access to
  // a card there fails the test.
  for (const auto& a : m->trace) EXPECT_FALSE(a.port >= 0x200 && a.port < 0x290) << std::hex << a.port;
  EXPECT_GT(end, 70 * pc::Vga::kFrameNumNs / pc::Vga::kFrameDen);
}

TEST_F(TextStartupTest, LoadErrorScreens) {
  struct Case {
    const char* file;  // what stands as mirkalon.dat; nullptr: nothing
    std::vector<std::string> lines;
  };
  const std::vector<std::uint8_t> garbage(2000, 0xFF);  // sample lengths far past the file's end
  const std::vector<Case> cases = {
      {nullptr, {"Error leyendo datos!", "Fichero de datos no encontrado!"}},
      {"garbage", {"Error leyendo datos!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "none");
    std::filesystem::remove(dir / "mirkalon.dat");
    if (c.file) ModuleBuilder::WriteBytes(dir / "mirkalon.dat", garbage);
    make(Card(pc::CardModel::sb16));
    const int code = runStartup([] { ADD_FAILURE() << "LoadMusicData returned"; });
    EXPECT_EQ(code, 0);
    std::string expected;
    // The first message is printed with a blank before its newline. c.lines leaves it out because
    // ScreenLines strips trailing blanks, so the console comparison adds it back.
    for (const auto& l : c.lines) expected += l + (l == "Error leyendo datos!" ? " \n" : "\n");
    const std::string console = m->console;
    EXPECT_EQ(console.substr(console.size() - expected.size()), expected);
    auto screen = testing_pc::ScreenLines(**m);
    std::vector<std::string> top(screen.begin(), screen.begin() + static_cast<long>(c.lines.size()));
    EXPECT_EQ(top, c.lines);
    EXPECT_TRUE(std::all_of(screen.begin() + static_cast<long>(c.lines.size()), screen.end(),
                            [](const std::string& l) { return l.empty(); }));
    // The message fills columns 0 to 19, so its blank falls in column 20. A text cell takes two
    // bytes, character first, which gives offset 40.
    EXPECT_EQ((*m)->memory()[0xB8000 + 20 * 2], ' ');  // the trailing blank is written
    EXPECT_FALSE(TimerInstalled);
  }
}

// Starts the intro's music and lets it play until the title's mark; returns the mark's
// position, and the song time it took.
struct TitleMark {
  int position = 0, row = 0;
  double seconds = 0;
};

TEST_F(TextStartupTest, MusicReachesTheTitleMarkWithAndWithoutSound) {
  Song().writeTo(dir / "mirkalon.dat");
  const std::vector<CardSetup> setups = {Card(pc::CardModel::sb16),
                                         Card(pc::CardModel::pro, 0x240, 7, 1),
                                         Card(pc::CardModel::sb, 0x220, 5, 3, {"-D3"}),
                                         Card(pc::CardModel::none),
                                         Card(pc::CardModel::sb16, 0x220, 5, 1, {"-nosound"}),
                                         Card(pc::CardModel::sb16, 0x220, 9, 1)};
  for (const CardSetup& s : setups) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(s.model) << " irq " << int{s.irq} << " "
                                    << (s.arguments.empty() ? "" : s.arguments[0]));
    // heard survives make(), so the bytes of the previous setup have to go first.
    heard.clear();
    make(s);
    TitleMark mark;
    std::size_t heardAtStart = 0;
    const int code = runStartup([&] {
      // Start-up may already have sent bytes to the card, so the music is measured from this
      // count.
      heardAtStart = heard.size();
      const pc::Tick start = (*m)->now();
      while (!(SongRow > 48)) {
        pc::Delay(1);
        // On a timeout the assertion leaves this lambda alone; the mark then keeps its zeros and
        // the checks below fail too.
        ASSERT_LT((*m)->now() - start, 20 * pc::kSecond);
      }
      mark = {SongPosition, SongRow, static_cast<double>((*m)->now() - start) / pc::kSecond};
      PlayerShutdown();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(mark.position, 1);
    EXPECT_EQ(mark.row, 49);
    // The card on IRQ 9 is expected to stay silent, like -nosound and no card. Silent setups must
    // still reach the mark, at 45 us a frame.
    const bool sounds =
        s.model != pc::CardModel::none && s.arguments != std::vector<std::string>{"-nosound"} && s.irq != 9;
    // 47 blocks of 2772 frames between row 2's mix and row 49's, and a tick or two. The older
    // models play stereo at twice the rate of time constant 234: 22 us a byte, not 22.5.
    const bool doubledRate = sounds && s.model != pc::CardModel::sb16;
    // At 45 us a frame, 2772 frames last 0.12474 s and 47 blocks about 5.86 s; at 44 us they last
    // about 5.73 s. The tolerance of 0.05 s is smaller than that gap, so the wrong rate fails.
    EXPECT_NEAR(mark.seconds, 47 * 2772 * (doubledRate ? 44e-6 : 45e-6), 0.05);
    // The equality works both ways: audible setups must pass 40000 new bytes, silent ones must
    // not.
    EXPECT_EQ(heard.size() > heardAtStart + 40000, sounds) << heard.size() - heardAtStart;
  }
}

}  // namespace
