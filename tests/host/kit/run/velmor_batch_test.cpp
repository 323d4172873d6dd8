/*
 * Checks the rules by which velmor renders several modules into files at once. BatchJobs settles
 * how many run together, and RendersAsBatch takes that number to decide whether the run is a batch
 * at all. OutputsOf gives the files of one module, and BatchProblem refuses a list in which two
 * modules would write the same file. FinishedLine and BatchBar make the text shown on the way. No
 * module is rendered here: the module names are plain strings, and only the folders that links are
 * followed through exist.
 */
#include "host/kit/run/velmor_batch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/module_builder.hpp"

namespace {

namespace fs = std::filesystem;
using host::HostOptions;
using host::velmor::BatchState;

// An empty wav or audio means that this capture is not asked for; jobs left out means that the
// number is for BatchJobs to choose.
HostOptions Options(std::string wav, std::string audio, std::optional<unsigned> jobs = std::nullopt) {
  HostOptions o;
  o.programName = "velmor";
  o.wavFile = std::move(wav);
  o.audioFile = std::move(audio);
  o.jobs = jobs;
  return o;
}

TEST(VelmorBatch, HowManyRunAtOnce) {
  struct Case {
    const char* name;
    std::optional<unsigned> asked;
    unsigned cores;
    std::size_t modules;
    unsigned jobs;
  };
  // Without --jobs the number is the least of cores, modules and kMaxJobs, but at least 1, which
  // covers both unknown cores (0) and an empty list. A number asked for may go over the cores: 8
  // on 2 cores stays 8.
  const Case cases[] = {
      {"one per core", std::nullopt, 4, 15, 4},
      {"no more than the modules", std::nullopt, 16, 3, 3},
      {"--jobs over the cores", 8, 2, 15, 8},
      {"--jobs=1", 1, 16, 15, 1},
      {"cores unknown", std::nullopt, 0, 15, 1},
      {"more cores than the cap", std::nullopt, 512, 500, HostOptions::kMaxJobs},
      {"no module", std::nullopt, 4, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::velmor::BatchJobs(Options("", "out/", c.asked), c.cores, c.modules), c.jobs) << c.name;
}

TEST(VelmorBatch, OnlyFilesOfSeveralModulesSeveralAtOnceAreABatch) {
  struct Case {
    const char* name;
    HostOptions options;
    std::size_t modules;
    unsigned jobs;
    bool batch;
  };
  HostOptions info = Options("", "out/");
  info.info = true;
  // Each refused case changes one thing against the first, so each condition is shown to count by
  // itself: files to write, more than one module, more than one job, and no --info.
  const Case cases[] = {
      {"--audio=DIR/", Options("", "out/"), 3, 2, true},
      {"--wav=DIR/", Options("out/", ""), 3, 2, true},
      {"one module", Options("", "out/"), 1, 2, false},
      {"one at a time", Options("", "out/"), 3, 1, false},
      {"live", Options("", ""), 3, 2, false},
      {"--info", info, 3, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::velmor::RendersAsBatch(c.options, c.modules, c.jobs), c.batch) << c.name;
}

TEST(VelmorBatch, OutputsAreEachModulesNamesWavFirst) {
  // %n stands for the module's name without folder and extension. A target that is only a folder
  // gets a default name, for --audio tune.flac.
  EXPECT_EQ(host::velmor::OutputsOf(Options("card/%n.wav", "out/"), "songs/tune.mod"),
            (std::vector<std::string>{"card/tune.wav", "out/tune.flac"}));
  EXPECT_EQ(host::velmor::OutputsOf(Options("", "out/%n.ogg"), "tune.mod"), (std::vector<std::string>{"out/tune.ogg"}));
}

TEST(VelmorBatch, TwoRunsWritingOneFileAreRefusedBeforeAny) {
  testing_pc::ScratchDirectory dir;
  fs::create_directories(dir / "out");
  // Two spellings of one folder: a comparison of the names as text would miss that link/x and
  // out/x are the same file.
  fs::create_symlink(dir / "out", dir / "link");
  const std::string d = dir.path().string() + "/";
  struct Case {
    const char* name;
    HostOptions options;
    std::vector<std::string> modules;
    std::optional<std::string> problem;  // a part of the line
  };
  // In the third case a-x.mod writes its --wav to out/a-x.wav, and a.mod with "%n-x" writes its
  // --audio to the same place, so both kinds of output have to be compared across all modules.
  const Case cases[] = {
      {"one name in two folders", Options("", d + "out/"), {"a/tune.mod", "b/tune.mod"},
       d + "out/tune.flac: named for both a/tune.mod and b/tune.mod"},
      {"a module twice", Options(d + "out/", ""), {"a.mod", "b.mod", "a.mod"}, "a.mod is in the list twice"},
      {"one's --wav is another's --audio", Options(d + "out/%n.wav", d + "out/%n-x.wav"), {"a-x.mod", "a.mod"},
       "named for both a-x.mod and a.mod"},
      {"the same folder by two spellings", Options(d + "out/%n-card.wav", d + "link/./%n-card.wav"), {"a.mod"},
       std::nullopt},  // one module's own two captures are the run's check, not the batch's
      {"one name from two folders into one", Options("", d + "%n.flac"), {"out/a.mod", "link/a.mod"},
       "named for both out/a.mod and link/a.mod"},
      {"names of their own", Options(d + "out/", d + "out/"), {"a.mod", "b.mod", "sub/c.mod"}, std::nullopt},
      {"--jobs with nothing to write", Options("", "", 4), {"a.mod", "b.mod"}, "--jobs=4 renders modules into files"},
      {"--jobs=1 with nothing to write", Options("", "", 1), {"a.mod", "b.mod"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto problem = host::velmor::BatchProblem(c.options, c.modules);
    if (!c.problem) {
      EXPECT_FALSE(problem) << c.name << ": " << *problem;
      continue;
    }
    ASSERT_TRUE(problem) << c.name;
    EXPECT_NE(problem->find(*c.problem), std::string::npos) << c.name << ": " << *problem;
  }
  // Names through a link to one folder are one file.
  const auto twoWays = host::velmor::BatchProblem(Options(d + "out/%n.wav", d + "link/%n-speakers.wav"),
                                                  {"a-speakers.mod", "a.mod"});
  // a-speakers.mod has its --wav at out/a-speakers.wav and a.mod its --audio at
  // link/a-speakers.wav, which the link turns into the same file.
  ASSERT_TRUE(twoWays);
  EXPECT_NE(twoWays->find("a-speakers.mod and a.mod"), std::string::npos) << *twoWays;
}

TEST(VelmorBatch, TheLineOfAFinishedModuleNamesItsFiles) {
  EXPECT_EQ(host::velmor::FinishedLine(3, 15, {"out/tune.wav", "out/tune.flac"}, "songs/tune.mod", 0.4249),
            "3/15 out/tune.wav, out/tune.flac (songs/tune.mod, 0.42 s)");
  EXPECT_EQ(host::velmor::FinishedLine(1, 2, {"x.flac"}, "x.mod", 12), "1/2 x.flac (x.mod, 12.00 s)");
}

TEST(VelmorBatch, TheBarFillsWithTheModulesEndedAndThosePartlyRenderedAndFitsItsWidth) {
  struct Case {
    const char* name;
    BatchState state;
    std::size_t width;
    std::string bar;
  };
  // The bar gets what the text and two brackets leave. With width 40 and 22 characters of text
  // that is 16 cells; one module ended and parts worth 1.0 of 4 fill 2/4 of them, 8. A failed
  // module counts as ended: "half" has 1 + 1 of 4. Parts are held to the number running, so 3.0
  // with one running counts as 1 and fills 4 cells.
  const Case cases[] = {
      {"begun", {4, 0, 0, 2, 0, 0.2}, 40, "[" + std::string(16, '.') + "]  0/4  2 running  0:00"},
      {"half", {4, 1, 1, 2, 0, 61}, 40, "[###...]  2/4  2 running  1 failed  1:01"},
      {"ended", {2, 2, 0, 0, 0, 5}, 20, "[#######]  2/2  0:05"},
      {"too narrow for a bar", {2, 1, 0, 1, 0, 5}, 20, "1/2  1 running  0:05"},
      {"the running ones' parts", {4, 1, 0, 2, 1.0, 3}, 40, "[########........]  1/4  2 running  0:03"},
      {"a running one is at most whole", {4, 0, 0, 1, 3.0, 0}, 40, "[####............]  0/4  1 running  0:00"},
      {"a long bar stops at 40", {10, 5, 0, 1, 0, 0}, 200, "[" + std::string(20, '#') + std::string(20, '.') + "]  5/10  1 running  0:00"},
  };
  for (const Case& c : cases) {
    const std::string bar = host::velmor::BatchBar(c.state, c.width);
    EXPECT_EQ(bar, c.bar) << c.name;
    // "too narrow for a bar" meets its limit exactly: without the bar and the leading blanks the
    // text is 20 characters.
    EXPECT_LE(bar.size(), c.width) << c.name;
  }
}

}  // namespace
