/*
 * Hands out the paths that the build defines as macros; the assets directory derives from the
 * source tree.
 */
#include "tests/support/programs.hpp"

namespace testing_pc {

std::filesystem::path MirkalonProgram() { return MIRKALON_PROGRAM; }
std::filesystem::path VelmorProgram() { return VELMOR_PROGRAM; }
std::filesystem::path AssetsDir() { return SourceDir() / "assets"; }
std::filesystem::path SourceDir() { return MIRKALON_SOURCE_DIR; }

}  // namespace testing_pc
