/*
 * Feeds 8-bit samples to host::WavWriter and reads the resulting bytes back to check header, data
 * and leftovers. Ramp makes samples in which a loss or a shift shows, and CheckFile decodes a
 * finished file with Tag, U16 and U32 and hands back its samples for comparison. A file is
 * finished by close() or by the writer's destructor, so the tests end the writer's scope or close
 * it before they check the target. Besides plain recordings, they cover a format change, a write
 * that fails midway, and a FIFO whose header cannot be corrected later.
 */
#include "host/kit/files/wav_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty vector, which CheckFile then reports as a wrong size. On a FIFO it
// returns only when the writer has closed its end.
std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// WAV numbers are little-endian: the bytes 24 00 00 00 in hex read as 36. The top byte is widened
// to unsigned before its shift so that it cannot run into an int's sign bit. The caller makes sure
// that four bytes are there.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string Tag(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(b.begin() + at, b.begin() + at + 4);
}

// Steps by 7 and wraps at 256: from 3 it goes 3, 10, 17 and so on to 255, then 6. As 7 is odd, a
// value returns only after 256 samples, so lost or moved samples show up in a comparison.
std::vector<std::uint8_t> Ramp(std::size_t n, int start) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(start + i * 7);
  return v;
}

struct Header {
  std::uint16_t channels;
  std::uint32_t rate;
  // The samples alone, without the pad byte that an odd count brings.
  std::uint32_t dataBytes;
};

// Checks every field of a finished file and returns its samples.
std::vector<std::uint8_t> CheckFile(const fs::path& p, Header expect) {
  const auto b = ReadAll(p);
  // RIFF chunks are padded to an even length, and the pad is counted in the RIFF size but not in
  // the data size. For 1001 samples the file has 1046 bytes, the field at 4 says 1038 and the
  // field at 40 says 1001.
  const std::size_t pad = expect.dataBytes & 1;
  EXPECT_EQ(b.size(), 44 + expect.dataBytes + pad);
  // EXPECT does not stop the function, so this keeps the reads below from running past the end of
  // a short file.
  if (b.size() < 44) return {};
  EXPECT_EQ(Tag(b, 0), "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 bytes in all, hence 36 and not 44.
  EXPECT_EQ(U32(b, 4), 36 + expect.dataBytes + pad);
  EXPECT_EQ(Tag(b, 8), "WAVE");
  EXPECT_EQ(Tag(b, 12), "fmt ");
  EXPECT_EQ(U32(b, 16), 16u);
  EXPECT_EQ(U16(b, 20), 1);  // PCM
  EXPECT_EQ(U16(b, 22), expect.channels);
  EXPECT_EQ(U32(b, 24), expect.rate);
  // Bytes per second. With one byte per sample this is rate times channels: 44444 for stereo at
  // 22222 Hz.
  EXPECT_EQ(U32(b, 28), expect.rate * expect.channels);
  EXPECT_EQ(U16(b, 32), expect.channels);
  EXPECT_EQ(U16(b, 34), 8);
  EXPECT_EQ(Tag(b, 36), "data");
  EXPECT_EQ(U32(b, 40), expect.dataBytes);
  // Leaves the pad byte out, and stops at the end of the file if the header promises more than is
  // there.
  return std::vector<std::uint8_t>(b.begin() + 44,
                                   b.begin() + 44 + std::min<std::size_t>(expect.dataBytes, b.size() - 44));
}

class WavWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() /
          ("wav_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(WavWriterTest, RecordsExactlyTheSamplesWithAFinishedHeader) {
  struct Case {
    int channels, rate;
    std::vector<std::size_t> chunks;
    Header header;  // the data size is what was played
  };
  const Case cases[] = {
      {1, 22222, {1000, 1}, {1, 22222, 0}},  // odd length: a pad byte follows the data
      {2, 22222, {4000, 4000}, {2, 22222, 0}},
      {1, 8000, {3}, {1, 8000, 0}},
      {2, 16666, {}, {1, 22222, 0}},  // nothing played: an empty but valid file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
    const fs::path file = dir / "out.wav";
    std::vector<std::uint8_t> played;
    {
      // Its destructor finishes the file, so the scope has to end before CheckFile reads it.
      host::WavWriter wav;
      ASSERT_TRUE(wav.open(file));
      int start = 0;
      // With no chunks the writer is not told a format, and the header is then expected to say
      // mono at 22222 Hz, whatever the case lists as its own channels and rate.
      for (std::size_t n : c.chunks) {
        // Each chunk starts one value higher than the one before, so two chunks of equal length
        // cannot be swapped unnoticed.
        const auto chunk = Ramp(n, start++);
        wav.write(chunk.data(), chunk.size(), c.channels, c.rate);
        played.insert(played.end(), chunk.begin(), chunk.end());
      }
    }
    Header expect = c.header;
    expect.dataBytes = static_cast<std::uint32_t>(played.size());
    const auto recorded = CheckFile(file, expect);
    EXPECT_EQ(recorded, played);
  }
}

TEST_F(WavWriterTest, HeaderIsCurrentWhileStillRecording) {
  const fs::path file = dir / "live.wav";
  host::WavWriter wav;
  ASSERT_TRUE(wav.open(file));
  const auto second = Ramp(22222 * 2, 5);  // a second of stereo: past the half-second update
  wav.write(second.data(), second.size(), 2, 22222);
  // The target appears only when complete; the file being written is what a killed program
  // leaves, and its sizes cover what has been written.
  EXPECT_FALSE(fs::exists(file));
  ASSERT_FALSE(wav.temporary().empty());
  EXPECT_EQ(wav.temporary().parent_path(), dir);
  const auto b = ReadAll(wav.temporary());
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(U32(b, 40), second.size());
  EXPECT_EQ(U32(b, 4), 36 + second.size());
  EXPECT_EQ(b.size(), 44 + second.size());
  wav.close();
  EXPECT_EQ(CheckFile(file, {2, 22222, static_cast<std::uint32_t>(second.size())}), second);
  // One entry, the target: the temporary file must be gone once close() has put the recording in
  // place.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(WavWriterTest, AFormatChangeEndsTheRecordingWithWhatCameBefore) {
  const fs::path file = dir / "sound.wav";
  const auto music = Ramp(601, 2), other = Ramp(50, 3);
  std::vector<std::string> notes;
  {
    host::WavWriter wav;
    wav.onNote = [&](std::string_view n) { notes.emplace_back(n); };
    ASSERT_TRUE(wav.open(file));
    wav.write(music.data(), music.size(), 1, 22222);
    wav.write(other.data(), other.size(), 2, 22222);
    EXPECT_FALSE(wav.isOpen());
    // Ending at a format change is a normal end, distinct from a write error, which sets failed().
    EXPECT_FALSE(wav.failed());
    wav.write(other.data(), other.size(), 1, 22222);  // over: nothing more is recorded
  }
  EXPECT_EQ(CheckFile(file, {1, 22222, 601}), music);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  ASSERT_EQ(notes.size(), 1u);
  // 601 mono samples at 22222 Hz last about 0.027 s, which the note rounds to 0.0 s.
  EXPECT_EQ(notes[0], file.string() +
                          ": the card changed from 22222 Hz mono to 22222 Hz stereo; a WAV file has one format, so the "
                          "recording ends there, after 0.0 s");
}

TEST_F(WavWriterTest, FirstFormatNeedsNoSecondFile) {
  const fs::path file = dir / "sound.wav";
  const auto samples = Ramp(64, 9);
  {
    host::WavWriter wav;
    ASSERT_TRUE(wav.open(file));
    // The first write sets the format, even one unlike the mono 22222 Hz of an empty recording. No
    // change is seen, so all 64 bytes stay in the one file.
    wav.write(samples.data(), samples.size(), 2, 13333);
  }
  EXPECT_EQ(CheckFile(file, {2, 13333, 64}), samples);
}

TEST_F(WavWriterTest, OpenFailsInAMissingFolder) {
  host::WavWriter wav;
  std::string why;
  EXPECT_FALSE(wav.open(dir / "no" / "such.wav", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(wav.isOpen());
}

TEST_F(WavWriterTest, AFullDiskStopsTheRecordingWithAValidFileAndOneNote) {
  // A file size limit stands for the full disk: writes past it fail as they would there. The
  // limit is odd and falls inside a stdio buffer, so part of what was written never lands.
  const fs::path file = dir / "full.wav";
  const fs::path notes = dir / "notes.txt";
  const auto samples = Ramp(10000, 3);
  // The size limit holds for a whole process and its hard part cannot simply be raised again, so a
  // child takes it on and the test process stays free of it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Leaves room for the header and 6001 bytes. A stereo frame of 8-bit samples has 2 bytes, so
    // 6000 is the last whole frame that fits, and that is what the file must hold.
    const rlimit limit{44 + 6001, 44 + 6001};
    // By default this signal kills the process. Ignored, it lets the write fail with an error that
    // the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    std::string said;
    {
      host::WavWriter wav;
      wav.onNote = [&](std::string_view line) { said += std::string(line) + "\n"; };
      if (!wav.open(file)) ::_exit(3);
      // Goes on writing after the failure, at about the seventh block, to show that later writes
      // add neither samples nor a second note.
      for (std::size_t at = 0; at < samples.size(); at += 1000) wav.write(samples.data() + at, 1000, 2, 22222);
      wav.close();
      // Each early exit has its own status, so the parent can tell which step failed. _exit also
      // keeps the child from running the test program's own exit handlers.
      if (!wav.failed() || wav.isOpen()) ::_exit(4);
    }
    // The temporary stream closes at the end of this statement, which it must, because _exit
    // flushes nothing.
    std::ofstream(notes) << said;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto kept = CheckFile(file, {2, 22222, 6000});
  EXPECT_EQ(kept, std::vector<std::uint8_t>(samples.begin(), samples.begin() + 6000));
  std::ifstream in(notes);
  const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // 6000 bytes at 44444 bytes per second are about 0.135 s, given as 0.1 s.
  EXPECT_EQ(said, file.string() +
                      ": cannot write (File too large); the recording stops there and the file holds its first 0.1 s "
                      "as a valid WAV\n");
}

TEST_F(WavWriterTest, AStreamGetsTheLargestSizesAndIsNeverRenamed) {
  // A pipe cannot be gone back to: its header, sent before the first sample, has the format of
  // that sample and sizes that say "to the end".
  const fs::path pipe = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::vector<std::uint8_t> read;
  // Started before the writer opens the FIFO, because that open needs a reader at the other end.
  std::thread reader([&] { read = ReadAll(pipe); });
  const auto stereo = Ramp(200, 9), mono = Ramp(100, 1);
  {
    host::WavWriter wav;
    ASSERT_TRUE(wav.open(pipe));
    EXPECT_TRUE(wav.temporary().empty());
    wav.write(stereo.data(), stereo.size(), 2, 44100);
    wav.write(mono.data(), mono.size(), 1, 22222);  // ends the recording
    wav.close();
  }
  reader.join();
  struct stat st {};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The header and the 200 stereo bytes; the 100 mono bytes came after the format change and must
  // not follow them.
  ASSERT_EQ(read.size(), 44u + 200);
  EXPECT_EQ(Tag(read, 0), "RIFF");
  EXPECT_EQ(U32(read, 4), 0xFFFFFFFFu);
  EXPECT_EQ(U16(read, 22), 2);
  EXPECT_EQ(U32(read, 24), 44100u);
  EXPECT_EQ(U32(read, 40), 0xFFFFFFFFu);
  EXPECT_EQ(std::vector<std::uint8_t>(read.begin() + 44, read.end()), stereo);
}

}  // namespace
