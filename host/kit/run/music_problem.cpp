/*
 * Tests the music file from its absence to its contents and returns the first message that fits,
 * so each check can rely on the ones before it.
 */
#include "host/kit/run/music_problem.hpp"

#include <filesystem>
#include <system_error>

namespace host {

std::string MusicProblem(const HostOptions& o, int exitCode) {
  namespace fs = std::filesystem;
  const auto music = IntroMusic(o);
  if (!music)
    return (o.dosDir.empty() ? std::string("the current directory") : o.dosDir) +
           " holds no mirkalon.dat, the intro's music (see --dos-dir and --music)";
  const std::string name = music->string();
  std::error_code ec;
  // With `ec` a missing file throws nothing: its type is then not a regular one, and the next line
  // answers for it.
  const fs::file_status type = fs::status(*music, ec);
  if (!fs::is_regular_file(type)) return name + ": not a regular file, so not the intro's music";
  const std::uintmax_t size = fs::file_size(*music, ec);
  if (ec) return name + ": " + ec.message();
  if (size == 0) return name + " is empty: the intro's music is a MOD module";
  // Comes before the length test, so a short file recognised as something else gets that reason.
  if (const auto what = NotAModule(*music)) return name + ": " + *what;
  const std::string error = exitCode == 100 ? "; the read past its end is the Runtime error 100" : "";
  if (size < kModHeaderBytes)
    return name + " is " + std::to_string(size) + " bytes, shorter than a MOD module's header of " +
           std::to_string(kModHeaderBytes) + error;
  return name + " could not be loaded as a MOD module: cut short, or not one" + error;
}

}  // namespace host
