#include "host/native/worker_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(WorkerThread, JobsRunInTheOrderGivenAndAFullQueueHoldsThePoster) {
  std::vector<int> ran;
  std::atomic<int> waiting{0}, most{0};
  {
    host::WorkerThread worker(4);
    for (int i = 0; i < 200; ++i) {
      const int now = ++waiting;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      worker.post([&, i] {
        --waiting;
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a slow one now and then
        ran.push_back(i);
      });
    }
    worker.wait();
    ASSERT_EQ(ran.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    // Never more than the limit waiting, and the one being posted.
    EXPECT_LE(most.load(), 4 + 2);
    worker.post([&] { ran.push_back(-1); });
  }  // the end runs what is left
  EXPECT_EQ(ran.back(), -1);
}

}  // namespace
