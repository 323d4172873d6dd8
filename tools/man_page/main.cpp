// man_page: writes a program's manual page from the option table, as a build step.
//   man_page mirkalon|velmor DATADIR OUTPUT
// The page is written beside OUTPUT and renamed into place when whole.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "host/kit/options/man_page.hpp"
#include "mirkalon_version.hpp"

int main(int argc, char** argv) {
  const std::string which = argc == 4 ? argv[1] : "";
  if (which != "mirkalon" && which != "velmor") {
    std::fprintf(stderr, "usage: man_page mirkalon|velmor DATADIR OUTPUT\n");
    return 2;
  }
  const host::Program program = which == "velmor" ? host::Program::velmor : host::Program::mirkalon;
  const std::filesystem::path output = argv[3];
  const std::filesystem::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << host::ManPage(program, kMirkalonVersion, argv[2]);
    if (!out.flush()) {
      std::fprintf(stderr, "man_page: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, output, ec);
  if (ec) {
    std::fprintf(stderr, "man_page: cannot rename %s into place: %s\n", partial.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
