// velmor's look at a file before loading it: the formats it names by their bytes, the MODs it
// leaves to the loader, and the files it refuses by their type without opening them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/kit/modules/module_file.hpp"
#include "host/kit/modules/module_format.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 1084-byte header with binary numbers in it (as a MOD's sample lengths are), `text` at `at`.
Bytes Header(std::size_t at, std::string_view text, std::size_t size = 1084) {
  // The text has to fit: `at` plus its length may not exceed `size`. With the default size, a
  // signature at 1080 fills the last four bytes.
  Bytes b(size, 0);
  // Sets every thirtieth byte from 42 up to 582, or fewer in a short header. 0x12 is not a
  // printable character, so these heads do not pass for plain text.
  for (std::size_t i = 42; i < std::min<std::size_t>(size, 600); i += 30) b[i] = 0x12;
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}

// Holds the characters alone, without the binary bytes that Header adds, so that it can be
// recognised as a text file.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Checks recognition and wording together: each foreign head must give its exact line, and each
// head that may be a MOD must give no format at all.
TEST(ModuleFormat, NamesWhatItDoesNotPlayAndLeavesEveryMod) {
  struct Case {
    const char* what;
    Bytes head;
    std::optional<std::string> line;  // nothing: left to the loader
  };
  // The RIFF entries pass their length of 12 because the zero bytes inside would otherwise end the
  // text after "RIFF".
  const std::vector<Case> cases = {
      {"XM", Header(0, "Extended Module: song\x1a"), "this is an XM module; velmor plays MOD files"},
      {"S3M", Header(44, "SCRM"), "this is an S3M module; velmor plays MOD files"},
      {"IT", Header(0, "IMPM"), "this is an IT module; velmor plays MOD files"},
      {"MTM", Header(0, "MTM\x10"), "this is an MTM module; velmor plays MOD files"},
      {"669", Header(0, "if"), "this is a 669 module; velmor plays MOD files"},
      {"MED", Header(0, "MMD1"), "this is a MED module; velmor plays MOD files"},
      {"WAV", Header(0, std::string_view("RIFF\0\0\0\0WAVE", 12)), "this is a WAV file; velmor plays MOD files"},
      {"other RIFF", Header(0, std::string_view("RIFF\0\0\0\0AVI ", 12)),
       "this is a RIFF file; velmor plays MOD files"},
      {"text", Text("This is a text file.\nIt has lines.\n"), "this is a text file; velmor plays MOD files"},
      {"6-channel MOD", Header(1080, "6CHN"),
       "this is a 6-channel MOD module; velmor plays 4- and 8-channel MOD files (M.K., FLT4, 8CHN)"},
      {"16-channel MOD", Header(1080, "16CH"),
       "this is a 16-channel MOD module; velmor plays 4- and 8-channel MOD files (M.K., FLT4, 8CHN)"},
      {"M!K!", Header(1080, "M!K!"),
       "this is a MOD module of more than 64 patterns (M!K!); velmor plays 4- and 8-channel MOD files (M.K., "
       "FLT4, 8CHN)"},
      {"M.K.", Header(1080, "M.K."), std::nullopt},
      {"FLT4", Header(1080, "FLT4"), std::nullopt},
      {"8CHN", Header(1080, "8CHN"), std::nullopt},
      {"M.K. whose title looks like an MTM",
       [] {
         // Carries two marks at once, MTM letters at the start and M.K. at 1080. The MOD signature
         // has to win, since a song's title may begin with anything.
         Bytes b = Header(1080, "M.K.");
         std::copy_n("MTM song", 8, b.begin());
         return b;
       }(),
       std::nullopt},
      {"15 instruments, no signature", Header(0, "old song"), std::nullopt},
      {"15 instruments, short", Header(0, "old song", 700), std::nullopt},
      {"empty", Bytes{}, std::nullopt},
      {"669 letters without its counts",
       [] {
         // Begins with the same two letters as the 669 case above, but has 200 at 0x6E where that
         // one has 0. The letters alone must not be enough to refuse a file.
         Bytes b = Header(0, "if only");
         b[0x6E] = 200;
         return b;
       }(),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto format = host::velmor::RecogniseForeignFormat(c.head);
    // Ends the test when only one side has a value, since the line below reads both.
    ASSERT_EQ(format.has_value(), c.line.has_value());
    if (format) {
      EXPECT_EQ(host::velmor::ForeignFormatLine(*format), *c.line);
    }
  }
}

class ModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("velmor-file-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

// First checks the exact reason given for each path that is refused, then takes a snapshot of a
// real file and changes the original behind its back.
TEST_F(ModuleFile, OnlyARegularFileIsReadAndTheCopyStaysAsItWas) {
  const std::string fifo = (dir / "fifo.mod").string();
  // Nobody opens the other end of this FIFO, so a Take() that opened it to find out what it is
  // would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, why;
  };
  const std::vector<Case> refused = {
      {dir.string(), "is a directory, not a module file"},
      {fifo, "is a FIFO (named pipe), not a regular file"},
      {"/dev/null", "is a device, not a regular file"},
      {(dir / "missing.mod").string(), "No such file or directory"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path);
    std::string why;
    EXPECT_FALSE(host::velmor::ModuleSnapshot::Take(c.path, why));  // a FIFO would block here if opened
    EXPECT_EQ(why, c.why);
  }

  const auto song = dir / "song.mod";
  std::ofstream(song, std::ios::binary) << std::string(3000, 'x');
  std::string why;
  auto snapshot = host::velmor::ModuleSnapshot::Take(song.string(), why);
  ASSERT_TRUE(snapshot) << why;
  EXPECT_EQ(snapshot->bytes().size(), 3000u);
  // Cuts the original from 3000 bytes to 10. A copy that was a link to it, or was read only when
  // asked for, would shrink too.
  std::filesystem::resize_file(song, 10);  // the file shrinks after it was read
  std::ifstream copy(snapshot->copy(), std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, std::string(3000, 'x'));
  // The copy lies outside the module's folder and leaves nothing there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

}  // namespace
