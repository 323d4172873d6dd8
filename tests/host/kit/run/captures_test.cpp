// The capture keys' sound recordings against the options that write the same: Ctrl+F6 holds what
// --audio holds for the same span (what you hear, 16-bit at 48 kHz), Alt+F6 what --wav holds (the
// card's own bytes), byte for byte.
#include "host/kit/run/captures.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "host/front/headless.hpp"
#include "platform/dos.hpp"
#include "tests/host/capture_helpers.hpp"

namespace {

using namespace capture_test;

std::vector<char> Bytes(const fs::path& file) {
  return std::vector<char>(std::istreambuf_iterator<char>(std::ifstream(file, std::ios::binary).rdbuf()), {});
}

class CaptureKeys : public ScratchDir {};

TEST_F(CaptureKeys, CtrlF6RecordsWhatYouHearAndAltF6TheCardsBytes) {
  host::HostOptions options;
  options.captureDir = (dir / "capture").string();
  options.audioFile = (dir / "audio.wav").string();
  options.wavFile = (dir / "card.wav").string();
  options.volumePercent = 70;
  host::Captures* captures = nullptr;
  pc::Tick from = -1, to = -1;
  pc::Machine machine;
  std::ostringstream out, notes;
  const int code = host::RunHeadless(
      machine, options,
      [&] {
        // Both keys at the moment the files of the options begin (a connected run opens them when
        // its sound starts); the card plays a square wave far from its middle level, so the
        // speakers' path has an offset to take away.
        from = pc::Machine::current()->now();
        captures->soundStarts();
        captures->toggleSoundRecording();
        captures->toggleCardRecording();
        std::uint8_t* buffer = pc::Machine::current()->memory() + 0x20000;
        for (int i = 0; i < 11111; ++i) buffer[i] = (i / 22) % 2 ? 0x50 : 0x10;
        pc::Delay(100);
        PlayBlock(11111, {0x40, 211, 0x14, 0x66, 0x2B});  // 22222 Hz, single-cycle, half a second
        pc::Delay(900);
        // Both off at the moment the run ends.
        captures->toggleSoundRecording();
        captures->toggleCardRecording();
        to = pc::Machine::current()->now();
      },
      out, notes, [&](host::Captures& c) { captures = &c; });
  ASSERT_EQ(code, 0) << notes.str();
  ASSERT_GT(to, from);

  std::vector<fs::path> heard, card;
  for (const auto& e : fs::directory_iterator(dir / "capture"))
    (e.path().filename().string().ends_with("_card.wav") ? card : heard).push_back(e.path());
  ASSERT_EQ(heard.size(), 1u) << notes.str();
  ASSERT_EQ(card.size(), 1u) << notes.str();
  // Announced on standard output, each with its file.
  EXPECT_NE(out.str().find("recording what you hear into " + heard[0].string()), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("recording the card's bytes into " + card[0].string()), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("sound recording " + heard[0].string() + ": 1.0 s, complete"), std::string::npos)
      << out.str();

  SF_INFO info{};
  SNDFILE* f = sf_open(heard[0].c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_close(f);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.frames, ((to - from) * 48000 + pc::kSecond - 1) / pc::kSecond);

  const auto a = Bytes(heard[0]), b = Bytes(dir / "audio.wav");
  ASSERT_GT(a.size(), 44u);
  EXPECT_TRUE(a == b) << a.size() << " bytes against --audio's " << b.size();
  const auto c = Bytes(card[0]), d = Bytes(dir / "card.wav");
  ASSERT_GT(c.size(), 44u + 11000);
  EXPECT_TRUE(c == d) << c.size() << " bytes against --wav's " << d.size();
}

TEST_F(CaptureKeys, ARecordingTakesANewNameAndNeverAFileThatIsThere) {
  // The names are numbered past what the folder holds; a second recording takes the next number.
  fs::create_directories(dir / "capture");
  std::ofstream(dir / "capture" / "mirkalon_004.wav") << "someone's";
  host::HostOptions options;
  options.captureDir = (dir / "capture").string();
  host::Captures* captures = nullptr;
  pc::Machine machine;
  std::ostringstream out, notes;
  ASSERT_EQ(host::RunHeadless(
                machine, options,
                [&] {
                  for (int i = 0; i < 2; ++i) {
                    captures->toggleSoundRecording();
                    pc::Delay(50);
                    captures->toggleSoundRecording();
                  }
                },
                out, notes, [&](host::Captures& c) { captures = &c; }),
            0)
      << notes.str();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "capture")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u) << out.str() << notes.str();
  EXPECT_EQ(names[0], "mirkalon_004.wav");
  EXPECT_EQ(Bytes(dir / "capture" / "mirkalon_004.wav").size(), 9u);
  EXPECT_TRUE(names[1].ends_with("_005.wav")) << names[1];
  EXPECT_TRUE(names[2].ends_with("_006.wav")) << names[2];
}

}  // namespace
