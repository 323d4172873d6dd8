// velmor's list: which module follows which (in order, back, round again with --repeat) and the
// order --shuffle gives.
#include "host/kit/run/velmor_playlist.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace host::velmor;

TEST(VelmorPlaylist, WhatFollowsAModule) {
  struct Case {
    std::size_t current;
    Next next;
    std::size_t count;
    bool repeat;
    std::optional<std::size_t> following;
  };
  const Case cases[] = {
      {0, Next::following, 3, false, 1},
      {2, Next::following, 3, false, std::nullopt},  // the list is over
      {2, Next::following, 3, true, 0},              // and again
      {0, Next::following, 1, true, 0},              // one module, over and over
      {1, Next::previous, 3, false, 0},
      {0, Next::previous, 3, false, 0},  // the first again
      {0, Next::previous, 3, true, 2},   // round the other way
      {1, Next::stop, 3, true, std::nullopt},
      {0, Next::following, 0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.count) + (c.repeat ? " repeat" : ""));
    EXPECT_EQ(NextModule(c.current, c.next, c.count, c.repeat), c.following);
  }
}

TEST(VelmorPlaylist, ShuffleIsAnOrderOfEveryModuleThatItsSeedFixes) {
  EXPECT_EQ(PlayOrder(4, std::nullopt), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(PlayOrder(0, 7).empty());
  EXPECT_EQ(PlayOrder(1, 7), (std::vector<std::size_t>{0}));
  // Each seed an order of all of them, the same each time.
  std::set<std::vector<std::size_t>> orders;
  for (std::uint64_t seed = 0; seed < 2000; ++seed) {
    const std::vector<std::size_t> order = PlayOrder(5, seed);
    EXPECT_EQ(order, PlayOrder(5, seed));
    std::vector<std::size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<std::size_t>{0, 1, 2, 3, 4})) << seed;
    orders.insert(order);
  }
  // 2000 seeds: every one of the 120 orders comes up.
  EXPECT_EQ(orders.size(), 120u);
}

TEST(VelmorPlaylist, InfoRecordsNothing) {
  const std::vector<std::string> modules = {"a.mod", "b.mod"};
  host::HostOptions options;
  options.info = true;
  EXPECT_EQ(PlaylistProblem(options, modules, {}), std::nullopt);
  for (auto recording : {&host::HostOptions::wavFile, &host::HostOptions::audioFile}) {
    host::HostOptions recorded = options;
    recorded.*recording = "out/";
    const auto problem = PlaylistProblem(recorded, modules, {});
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("--info"), std::string::npos) << *problem;
  }
}

TEST(VelmorPlaylist, RepeatNeedsSomeoneToHearIt) {
  host::HostOptions options;
  options.repeat = true;
  const std::vector<std::string> modules = {"a.mod", "b.mod"};
  EXPECT_EQ(PlaylistProblem(options, modules, {}), std::nullopt);
  options.headless = true;
  const auto problem = PlaylistProblem(options, modules, {});
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("--repeat"), std::string::npos) << *problem;
}

}  // namespace
