// Where the intro runs when it is started away from its song: in the current folder when that
// holds mirkalon.dat, else in the installed copy's folder (or, from a build tree, the project's
// assets/) with one line on standard error; a DOS directory or music file the user names is
// never replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/native/own_data.hpp"
#include "tests/support/module_builder.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace testing_pc {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "song";
}

TEST(OwnSongFolder, IsTakenOnlyWhenNothingNamesOrHoldsTheSong) {
  struct Case {
    const char* name;
    const char* inCurrent;  // the file the current folder holds, or nullptr
    bool dosDir, music;
    bool installed;  // the candidate folder holds the song
    bool expected;   // the candidate is taken
  };
  const Case cases[] = {
      {"the current folder holds the song", "mirkalon.dat", false, false, true, false},
      {"it holds it under another case, as DOS would find it", "MIRKALON.DAT", false, false, true, false},
      {"it holds another file only", "other.dat", false, false, true, true},
      {"it holds nothing", nullptr, false, false, true, true},
      {"a DOS directory is named", nullptr, true, false, true, false},
      {"a music file is named", nullptr, false, true, true, false},
      {"no candidate holds the song either", nullptr, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const fs::path current = scratch / "here", installed = scratch / "prefix/share/mirkalon";
    fs::create_directories(current);
    fs::create_directories(installed);
    if (c.inCurrent) Touch(current / c.inCurrent);
    if (c.installed) Touch(installed / "mirkalon.dat");
    host::HostOptions options;
    if (c.dosDir) options.dosDir = current.string();
    if (c.music) options.musicFile = (scratch / "song.mod").string();
    const auto folder = host::OwnSongFolder(options, current, {scratch / "missing", installed});
    EXPECT_EQ(folder, c.expected ? std::optional<fs::path>(installed) : std::nullopt);
  }
}

TEST(OwnSongFolder, ADirectoryNamedLikeTheSongIsNoSong) {
  ScratchDirectory scratch;
  fs::create_directories(scratch / "mirkalon.dat");
  EXPECT_FALSE(host::HoldsSong(scratch.path()));
}

TEST(SongFolders, AreShareMirkalonBesideBinThenTheBuildTreesAssets) {
  const std::vector<fs::path> moved = host::SongFolders("/opt/somewhere/bin/mirkalon");
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.front(), fs::path("/opt/somewhere/share/mirkalon"));
  for (const fs::path& folder : moved) EXPECT_NE(folder, AssetsDir()) << "only a build tree's program takes assets/";
  const std::vector<fs::path> built = host::SongFolders(MirkalonProgram());
  EXPECT_NE(std::find(built.begin(), built.end(), AssetsDir()), built.end());
}

// The intro run headless for three emulated seconds, past its data file's loading, from `folder`.
ProgramEnd RunIntroIn(const fs::path& folder, std::vector<std::string> options, const fs::path& program) {
  std::vector<std::string> args{program.string(), "--headless", "--until=3"};
  args.insert(args.end(), options.begin(), options.end());
  return RunProgram({.args = args, .directory = folder});
}

constexpr const char* kNoData = "Fichero de datos no encontrado!";

TEST(IntroStartedAway, RunsWhereItsSongIsAndSaysSoOnce) {
  SKIP_UNLESS_BUILT(MirkalonProgram());
  struct Case {
    const char* name;
    bool songHere;
    bool music;                      // --music names the song
    std::optional<fs::path> runsIn;  // the folder the note names; none: no note
  };
  const Case cases[] = {
      {"the current folder holds the song", true, false, std::nullopt},
      {"it does not: the build tree's assets", false, false, AssetsDir()},
      {"--music names the song", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory here;
    if (c.songHere) fs::copy_file(AssetsDir() / "mirkalon.dat", here / "mirkalon.dat");
    std::vector<std::string> options;
    if (c.music) options.push_back("--music=" + (AssetsDir() / "mirkalon.dat").string());
    const ProgramEnd end = RunIntroIn(here.path(), options, MirkalonProgram());
    ASSERT_TRUE(end.exited(0)) << end;
    EXPECT_EQ(end.out.find(kNoData), std::string::npos) << end.out;
    const std::string note = c.runsIn ? host::OwnSongNote("mirkalon", *c.runsIn) + "\n" : "";
    const std::string said = "mirkalon: no mirkalon.dat here";
    if (c.runsIn) {
      EXPECT_TRUE(end.err.starts_with(note)) << end.err;
      EXPECT_EQ(end.err.find(said), end.err.rfind(said)) << "said once: " << end.err;
    } else {
      EXPECT_EQ(end.err.find(said), std::string::npos) << end.err;
    }
  }
}

TEST(IntroStartedAway, AnExplicitDosDirectoryWithoutTheSongGivesTheIntrosOwnError) {
  SKIP_UNLESS_BUILT(MirkalonProgram());
  ScratchDirectory here;
  fs::create_directories(here / "dos");
  const ProgramEnd end = RunIntroIn(here.path(), {"--dos-dir=" + (here / "dos").string()}, MirkalonProgram());
  ASSERT_TRUE(end.exited(0)) << end;
  EXPECT_NE(end.out.find(kNoData), std::string::npos) << end.out;
  EXPECT_EQ(end.err.find("no mirkalon.dat here"), std::string::npos) << end.err;
}

// A copy of the program in a prefix of its own finds the song in that prefix's share/mirkalon,
// wherever the prefix was moved to.
TEST(IntroStartedAway, AnInstalledCopyFindsItsPrefixsSong) {
  SKIP_UNLESS_BUILT(MirkalonProgram());
  ScratchDirectory prefix;
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/mirkalon");
  fs::copy_file(MirkalonProgram(), prefix / "bin/mirkalon");
  fs::copy_file(AssetsDir() / "mirkalon.dat", prefix / "share/mirkalon/mirkalon.dat");
  ScratchDirectory here;
  const ProgramEnd end = RunIntroIn(here.path(), {}, prefix / "bin/mirkalon");
  ASSERT_TRUE(end.exited(0)) << end;
  EXPECT_EQ(end.out.find(kNoData), std::string::npos) << end.out;
  EXPECT_TRUE(end.err.starts_with(host::OwnSongNote("mirkalon", prefix / "share/mirkalon") + "\n")) << end.err;
}

}  // namespace
}  // namespace testing_pc
