// The run kit with sinks of a test's own, which keep what they are given in memory: the captures'
// schedule (every frame, the screenshots at their times, at both sizes) reaches any set of sinks,
// not only the native writers, and a set without listening files or videos refuses them by the
// options' check, before anything runs.
#include "host/kit/run/sinks.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "host/kit/run/session.hpp"
#include "platform/dos.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/ports.hpp"

namespace {

namespace fs = std::filesystem;
using pc::kMillisecond;

struct Written {
  fs::path file;
  int width = 0, height = 0;
  std::optional<host::PixelAspect> aspect;
  bool fast = false;
  std::uint32_t firstPixel = 0;
};

class MemorySinks final : public host::FileSinks {
 public:
  bool writePng(const fs::path& file, const std::uint32_t* pixels, int width, int height, std::string*,
                const host::PngOptions& options) override {
    written.push_back({file, width, height, options.aspect, options.fast, pixels[0]});
    return true;
  }
  std::unique_ptr<host::ListeningFile> listeningFile() override {
    return host::NoListeningFile("these sinks keep no listening files");
  }
  std::unique_ptr<host::VideoRecording> videoRecording() override {
    return host::NoVideoRecording("these sinks make no videos");
  }
  std::optional<std::string> whyNoVideos() const override { return "these sinks make no videos"; }
  host::OutputChecks outputChecks() const override {
    host::OutputChecks checks;
    checks.listeningFile = [](const fs::path&) -> std::optional<std::string> { return "no listening files"; };
    checks.video = [](const fs::path&) -> std::optional<std::string> { return "no videos"; };
    return checks;
  }
  std::vector<Written> written;
};

// Mode 13h with DAC colour 1 white, the screen filled with it, for half a second.
void WhiteScreen() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  pc::outb(0x3C8, 1);
  for (int i = 0; i < 3; ++i) pc::outb(0x3C9, 63);
  pc::Fill(pc::FarPtr{0xA000, 0}, 64000, 1);
  pc::Delay(500);
}

TEST(KitSinks, EveryFrameAndEachScreenshotReachTheSinksAtTheirSize) {
  host::HostOptions options;
  options.programName = "test";
  options.framesDir = "frames";
  options.screenshots = {{300 * kMillisecond, "late.png", false}, {300 * kMillisecond, "late-4x3.png", true}};
  pc::Machine machine(pc::MachineConfig{});
  std::ostringstream out, notes;
  MemorySinks sinks;
  host::Session session(machine, options, out, notes, sinks);
  ASSERT_TRUE(session.openOutputs());
  const host::RunResult result = session.run(WhiteScreen);
  EXPECT_EQ(result.exitCode, 0);

  std::vector<Written> frames, shots;
  for (const Written& w : sinks.written) (w.file.parent_path() == "frames" ? frames : shots).push_back(w);
  ASSERT_EQ(static_cast<std::int64_t>(frames.size()), session.captures().framesWritten());
  EXPECT_GT(frames.size(), 30u);  // about 70 a second
  EXPECT_EQ(frames.front().file, fs::path("frames/frame-000000.png"));
  for (const Written& f : frames) {
    EXPECT_EQ(f.width * 1000 + f.height, 320 * 1000 + 200) << f.file;
    EXPECT_EQ(f.aspect, (host::PixelAspect{6, 5})) << f.file;
    EXPECT_TRUE(f.fast) << f.file;
  }
  struct Shot {
    const char* file;
    int width, height;
    host::PixelAspect aspect;
  };
  const Shot expected[] = {{"late.png", 320, 200, {6, 5}}, {"late-4x3.png", 1600, 1200, {1, 1}}};
  ASSERT_EQ(shots.size(), std::size(expected));
  for (std::size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(expected[i].file);
    EXPECT_EQ(shots[i].file, fs::path(expected[i].file));
    EXPECT_EQ(shots[i].width, expected[i].width);
    EXPECT_EQ(shots[i].height, expected[i].height);
    EXPECT_EQ(shots[i].aspect, expected[i].aspect);
    EXPECT_FALSE(shots[i].fast);                // a screenshot is worth the last percent of size
    EXPECT_EQ(shots[i].firstPixel, 0xFFFFFFu);  // the white screen by then
  }
}

TEST(KitSinks, ASetWithoutListeningFilesOrVideosRefusesThemBeforeTheRun) {
  MemorySinks sinks;
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
  };
  const Case cases[] = {{{"--audio=song.flac"}, "--audio=song.flac: no listening files"},
                        {{"--video=show.mp4"}, "--video=show.mp4: no videos"}};
  for (const Case& c : cases) {
    const host::CommandLine line = host::ParseCommandLine(c.arguments);
    ASSERT_TRUE(line.ok()) << line.error;
    EXPECT_EQ(host::CheckHostPaths(line.host, sinks.outputChecks()).value_or(""), c.problem);
  }
}

}  // namespace
