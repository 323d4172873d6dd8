/*
 * Compares a test's text with a committed file and, when asked, replaces that file. A check
 * compares all the bytes first, and only a mismatch splits both texts into lines to find the first
 * difference to report. An update finishes the new file before the rename, so a failed write
 * leaves the old one in place.
 */
#include "tests/support/golden_file.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/programs.hpp"

namespace testing_pc {

namespace {

// A final newline adds no line: "a\nb" and "a\nb\n" both give {a, b}, so texts with equal lines
// can still differ in bytes.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::filesystem::path GoldenPath(const std::string& relative) { return SourceDir() / relative; }

// A variable set to nothing counts as unset, so the run still checks.
bool UpdatingGoldenFiles() {
  const char* value = std::getenv("MIRKALON_UPDATE_GOLDEN");
  return value != nullptr && *value != '\0';
}

void WriteGolden(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // A name of this process's own beside the file, so nothing else is ever overwritten.
  const std::filesystem::path made = path.string() + ".new-" + std::to_string(getpid());
  {
    std::ofstream out(made, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + made.string());
  }
  std::filesystem::rename(made, path);
}

std::string GoldenDifference(const std::filesystem::path& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "no such file";
  std::ostringstream content;
  content << in.rdbuf();
  const std::string golden = content.str();
  if (golden == text) return {};
  const auto want = Lines(golden), got = Lines(text);
  std::ostringstream out;
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string* w = i < want.size() ? &want[i] : nullptr;
    const std::string* g = i < got.size() ? &got[i] : nullptr;
    if (w && g && *w == *g) continue;
    out << "line " << i + 1 << " differs\n  golden: " << (w ? *w : "(none)") << "\n  now:    " << (g ? *g : "(none)")
        << "\n";
    break;
  }
  out << want.size() << " lines in the file, " << got.size() << " now";
  if (want == got) out << " (line ends or the last newline differ)";
  return out.str();
}

}  // namespace testing_pc
