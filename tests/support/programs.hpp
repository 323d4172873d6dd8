// Where the tests find the built programs and the intro's assets: set once by the build.
#pragma once
#include <filesystem>

// Skips the running test when `program` (one of the paths below) has not been built.
#define SKIP_UNLESS_BUILT(program) \
  if (!std::filesystem::exists(program)) GTEST_SKIP() << (program) << " is not built"

namespace testing_pc {

std::filesystem::path MirkalonProgram();  // the intro's executable
std::filesystem::path VelmorProgram();    // the stand-alone module player's
std::filesystem::path AssetsDir();        // assets/ of the source tree: mirkalon.dat, the PNGs, the scroll text
std::filesystem::path SourceDir();        // the source tree, where golden files are kept

}  // namespace testing_pc
