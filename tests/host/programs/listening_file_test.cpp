// --audio through both programs: the listening file's format comes from its name, its length from
// emulated time, and a capture into standard output keeps it for itself.
#include <gtest/gtest.h>

#include <sndfile.h>

#include "tests/host/capture_helpers.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace {

using capture_test::ScratchDir;
using testing_pc::AssetsDir;
using testing_pc::MirkalonProgram;
using testing_pc::VelmorProgram;

class ListeningFile : public ScratchDir {};

testing_pc::ProgramEnd RunIt(std::vector<std::string> args) {
  testing_pc::ProgramRun run;
  run.args = std::move(args);
  run.timeout = std::chrono::seconds(60);
  return testing_pc::RunProgram(run);
}

TEST_F(ListeningFile, EachFormatByItsNameAtItsRateAndAsLongAsTheRun) {
  SKIP_UNLESS_BUILT(MirkalonProgram());
  struct Case {
    std::string name, rateOption;
    int format, rate;
  };
  const Case cases[] = {
      {"show.flac", "", SF_FORMAT_FLAC, 48000},
      {"show.wav", "--audio-rate=44100", SF_FORMAT_WAV, 44100},
      {"show.ogg", "", SF_FORMAT_OGG, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{MirkalonProgram().string(), "--headless", "--dos-dir=" + AssetsDir().string(),
                                  "--until=4", "--audio=" + (dir / c.name).string()};
    if (!c.rateOption.empty()) args.push_back(c.rateOption);
    const auto end = RunIt(args);
    ASSERT_TRUE(end.exited(0)) << end;
    SF_INFO info{};
    SNDFILE* file = sf_open((dir / c.name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.format);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.channels, 2);
    // The file holds the music, from its start (1.7 s into the run, after the card's detection)
    // to the stop at 4 s.
    EXPECT_NEAR(static_cast<double>(info.frames) / c.rate, 4.0 - 1.7, 0.01);
    sf_close(file);
  }
  const auto refused = RunIt({MirkalonProgram().string(), "--headless", "--audio=" + (dir / "show.mp3").string()});
  EXPECT_TRUE(refused.exited(2)) << refused;
  EXPECT_NE(refused.err.find("--audio=" + (dir / "show.mp3").string() + ": "), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "show.mp3"));
}

// --wav keeps the card's own bytes, in one file from the music's first block: the detection's
// test block before it (mono, 0.25 s) is no part of the recording.
TEST_F(ListeningFile, TheIntrosWavIsTheMusicAloneInOneFile) {
  SKIP_UNLESS_BUILT(MirkalonProgram());
  const auto end = RunIt({MirkalonProgram().string(), "--headless", "--dos-dir=" + AssetsDir().string(), "--until=4",
                          "--wav=" + (dir / "show.wav").string()});
  ASSERT_TRUE(end.exited(0)) << end;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "show.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 22222);
  EXPECT_NEAR(static_cast<double>(info.frames) / info.samplerate, 4.0 - 1.7, 0.02);
  sf_close(file);
}

TEST_F(ListeningFile, OnStandardOutputTheConsoleGoesToStandardError) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  const auto end = RunIt({VelmorProgram().string(), "--until=2", "--audio=-", (AssetsDir() / "mirkalon.dat").string()});
  ASSERT_TRUE(end.exited(0)) << end;
  ASSERT_GT(end.out.size(), 44u);
  EXPECT_EQ(end.out.substr(0, 4), "RIFF");
  EXPECT_EQ(end.out.substr(8, 4), "WAVE");
  EXPECT_NE(end.err.find("Playing \"mirkalon\""), std::string::npos) << end.err;
}

}  // namespace
