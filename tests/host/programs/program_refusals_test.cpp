// What the two built programs do with inputs they cannot play: other module formats, a FIFO, a
// directory, a path that looks like an option, and card settings that do not match the card.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/module_builder.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace testing_pc {
namespace {

namespace fs = std::filesystem;

// A file of `size` zero bytes with `magic` written at `offset`.
std::vector<std::uint8_t> Signed(std::size_t offset, std::string_view magic, std::size_t size = 2048) {
  std::vector<std::uint8_t> bytes(size, 0);
  for (std::size_t i = 0; i < magic.size(); ++i) bytes[offset + i] = static_cast<std::uint8_t>(magic[i]);
  return bytes;
}

struct RefusalCase {
  const char* name;
  bool velmor;  // else the intro
  // Puts the input into the scratch folder; returns the arguments after the program's path,
  // with "{dir}" standing for the folder.
  std::function<std::vector<std::string>(const fs::path& dir)> prepare;
  int exitCode;
  std::string errLine;  // what standard error holds, with "{dir}" for the folder
};

std::string Filled(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
  return text;
}

TEST(ProgramRefusals, EachEndsWithItsCodeAndOneLineOnStandardError) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  SKIP_UNLESS_BUILT(MirkalonProgram());
  const auto write = [](const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    ModuleBuilder::WriteBytes(path, bytes);
    return path.string();
  };
  const RefusalCase cases[] = {
      {"an XM file named .mod", true,
       [&](const fs::path& d) {
         return std::vector<std::string>{write(d / "song.mod", Signed(0, "Extended Module: xm")),
                                         "--wav=" + (d / "o.wav").string()};
       },
       1, "velmor: {dir}/song.mod: this is an XM module; velmor plays MOD files"},
      {"an S3M file", true,
       [&](const fs::path& d) {
         return std::vector<std::string>{write(d / "tune.s3m", Signed(44, "SCRM")), "--wav=" + (d / "o.wav").string()};
       },
       1, "velmor: {dir}/tune.s3m: this is an S3M module; velmor plays MOD files"},
      {"an IT file", true,
       [&](const fs::path& d) {
         return std::vector<std::string>{write(d / "tune.it", Signed(0, "IMPM")), "--wav=" + (d / "o.wav").string()};
       },
       1, "velmor: {dir}/tune.it: this is an IT module; velmor plays MOD files"},
      {"a FIFO as module", true,
       [](const fs::path& d) {
         EXPECT_EQ(mkfifo((d / "pipe.mod").c_str(), 0600), 0);
         return std::vector<std::string>{(d / "pipe.mod").string(), "--wav=" + (d / "o.wav").string()};
       },
       1, "velmor: {dir}/pipe.mod: is a FIFO (named pipe), not a regular file"},
      {"a FIFO as the intro's music", false,
       [](const fs::path& d) {
         EXPECT_EQ(mkfifo((d / "pipe.mod").c_str(), 0600), 0);
         return std::vector<std::string>{"--music=" + (d / "pipe.mod").string(), "--wav=" + (d / "o.wav").string()};
       },
       2, "mirkalon: --music={dir}/pipe.mod: not a regular file (a directory, FIFO or device)"},
      {"a directory", true,
       [](const fs::path& d) {
         fs::create_directory(d / "songs.mod");
         return std::vector<std::string>{(d / "songs.mod").string(), "--wav=" + (d / "o.wav").string()};
       },
       1, "velmor: {dir}/songs.mod: is a directory, not a module file"},
      {"a name holding an option's text", true,
       [&](const fs::path& d) {
         return std::vector<std::string>{write(d / "my-dance.mod", Signed(0, "IMPM")),
                                         "--wav=" + (d / "o.wav").string()};
       },
       1, "velmor: {dir}/my-dance.mod: this is an IT module; velmor plays MOD files"},
      {"an interrupt line the card does not use", true,
       [](const fs::path& d) {
         return std::vector<std::string>{Playable().writeTo(d / "my-dance.mod").string(), "-I7",
                                         "--wav=" + (d / "o.wav").string()};
       },
       1,
       "velmor: {dir}/my-dance.mod: no sound block has ended for 2 seconds: the player uses port 220h, IRQ 7, DMA 1; "
       "the card fitted is set to port 220h, IRQ 5, DMA 1 (see -I, -D and -A)"},
      {"a DMA channel the card does not use", true,
       [](const fs::path& d) {
         return std::vector<std::string>{Playable().writeTo(d / "song.mod").string(), "-D0",
                                         "--wav=" + (d / "o.wav").string()};
       },
       1,
       "velmor: {dir}/song.mod: the card's test block raised no interrupt: the player uses port 220h, IRQ none "
       "answered, DMA 0; the card fitted is set to port 220h, IRQ 5, DMA 1 (see -I, -D and -A)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    ProgramRun run;
    run.args.push_back((c.velmor ? VelmorProgram() : MirkalonProgram()).string());
    for (std::string& a : c.prepare(dir.path())) run.args.push_back(std::move(a));
    // Each ends within seconds; a program stuck on its input would meet this limit.
    run.timeout = std::chrono::seconds(30);
    const ProgramEnd end = RunProgram(run);
    EXPECT_TRUE(end.exited(c.exitCode)) << end;
    EXPECT_EQ(end.err, Filled(c.errLine, dir.path()) + "\n");
    // Refused before the card starts: no recording was begun.
    if (c.exitCode != 0 && std::string(c.name).find("card") == std::string::npos) {
      EXPECT_FALSE(fs::exists(dir / "o.wav"));
    }
  }
}

// A recording named as the module being played, directly or through a link, is refused before
// anything is opened, and the module keeps every byte.
TEST(ProgramRefusals, ARecordingIsNeverWrittenOverTheModule) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  SKIP_UNLESS_BUILT(MirkalonProgram());
  ScratchDirectory dir;
  const fs::path module = Playable().writeTo(dir / "song.mod");
  fs::create_symlink(module, dir / "song.wav");
  const auto before = fs::file_size(module);
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::string m = module.string(), link = (dir / "song.wav").string();
  const std::string same = ": that is the module being played", linked = ": is a symbolic link";
  const Case cases[] = {
      {{VelmorProgram().string(), m, "--wav=" + m}, "velmor: --wav=" + m + same},
      {{VelmorProgram().string(), m, "--wav=" + link}, "velmor: --wav=" + link + linked},
      {{VelmorProgram().string(), m, "--audio=" + link}, "velmor: --audio=" + link + linked},
      {{MirkalonProgram().string(), "--headless", "--music=" + m, "--wav=" + m}, "mirkalon: --wav=" + m + same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ProgramRun run;
    run.args = c.args;
    run.timeout = std::chrono::seconds(30);
    const ProgramEnd end = RunProgram(run);
    EXPECT_TRUE(end.exited(2)) << end;
    EXPECT_EQ(end.err.rfind(c.line, 0), 0u) << end.err;
    EXPECT_EQ(fs::file_size(module), before);
    EXPECT_TRUE(fs::is_symlink(dir / "song.wav"));
  }
  std::ifstream in(module, std::ios::binary);
  const std::vector<std::uint8_t> kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(kept, Playable().bytes());
}

}  // namespace
}  // namespace testing_pc
