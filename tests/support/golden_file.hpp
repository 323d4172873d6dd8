// Text golden files: a test makes its text, and it must equal the committed file byte for byte.
// With MIRKALON_UPDATE_GOLDEN set in the environment the test writes its text as the new file
// instead (through a temporary file beside it, renamed into place) and is marked skipped, so a
// run that remade files never passes as a check. Look at the difference before committing it.
#pragma once
#include <filesystem>
#include <string>

namespace testing_pc {

// The golden file `relative` to the source tree (e.g. "tests/player/golden/x.txt").
std::filesystem::path GoldenPath(const std::string& relative);

// Whether this run remakes golden files rather than checking them.
bool UpdatingGoldenFiles();

// Writes `text` as the golden file at `path`, replacing it whole.
void WriteGolden(const std::filesystem::path& path, const std::string& text);

// Empty when `text` equals the golden file at `path`; otherwise what differs: the file missing,
// or the first line that differs with both versions, and the line counts.
std::string GoldenDifference(const std::filesystem::path& path, const std::string& text);

}  // namespace testing_pc

// Checks `text` against the golden file `relative`, or remakes it when asked. In a test body.
#define EXPECT_MATCHES_GOLDEN(text, relative)                                                    \
  do {                                                                                           \
    const std::filesystem::path golden_path_ = ::testing_pc::GoldenPath(relative);               \
    if (::testing_pc::UpdatingGoldenFiles()) {                                                   \
      ::testing_pc::WriteGolden(golden_path_, text);                                             \
      GTEST_SKIP() << "wrote " << golden_path_;                                                  \
    }                                                                                            \
    const std::string golden_difference_ = ::testing_pc::GoldenDifference(golden_path_, text);   \
    EXPECT_TRUE(golden_difference_.empty()) << golden_path_ << ": " << golden_difference_        \
                                            << "\n(remake with MIRKALON_UPDATE_GOLDEN=1 if the " \
                                               "change is meant)";                               \
  } while (false)
