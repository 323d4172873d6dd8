// velmor playing live, through SDL's disk audio driver: the speakers' stream lands in a file of
// the test's, in real time, so what --volume and --audio-latency do to it can be measured.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "tests/host/capture_helpers.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace {

using capture_test::ScratchDir;
using testing_pc::AssetsDir;
using testing_pc::VelmorProgram;
namespace fs = std::filesystem;

class VelmorLive : public ScratchDir {
 protected:
  struct Played {
    double rms = 0;         // of the speakers' stream after its first half second
    double latencyMs = -1;  // as --stats says
    testing_pc::ProgramEnd end;
  };
  Played play(std::vector<std::string> options) {
    const fs::path stream = dir / "speakers.raw";
    fs::remove(stream);
    testing_pc::ProgramRun run;
    run.args = {VelmorProgram().string(), "--until=1.2", "--stats"};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.args.push_back((AssetsDir() / "mirkalon.dat").string());
    run.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", stream.string()}};
    run.timeout = std::chrono::seconds(30);
    Played p;
    p.end = testing_pc::RunProgram(run);
    std::ifstream in(stream, std::ios::binary);
    std::vector<float> samples;
    for (float v; in.read(reinterpret_cast<char*>(&v), sizeof v);) samples.push_back(v);
    // 32000 Hz stereo floats on a timed driver.
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 32000; i < samples.size(); ++i, ++n) sum += samples[i] * samples[i];
    p.rms = n ? std::sqrt(sum / static_cast<double>(n)) : -1;
    std::smatch m;
    static const std::regex latency("latency ([0-9.]+) ms");
    if (std::regex_search(p.end.out, m, latency)) p.latencyMs = std::stod(m[1]);
    return p;
  }
};

TEST_F(VelmorLive, VolumeAndLatencyReachTheSpeakers) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  const Played normal = play({});
  ASSERT_TRUE(normal.end.exited(0)) << normal.end;
  ASSERT_GT(normal.rms, 0.001) << "no music reached the speakers";
  const Played silent = play({"--volume=0"});
  ASSERT_TRUE(silent.end.exited(0)) << silent.end;
  EXPECT_EQ(silent.rms, 0.0);
  const Played loud = play({"--volume=300"});
  EXPECT_GT(loud.rms, 2 * normal.rms);
  // The speakers are told what the card played about the latency later. On a loaded machine an
  // underrun adds to both runs alike, so the two are compared with each other (40 ms against 300).
  const Played late = play({"--audio-latency=300"});
  ASSERT_TRUE(late.end.exited(0)) << late.end;
  ASSERT_GT(normal.latencyMs, 0) << normal.end.out;
  EXPECT_GT(late.latencyMs - normal.latencyMs, 150) << normal.end.out << late.end.out;
}

}  // namespace
