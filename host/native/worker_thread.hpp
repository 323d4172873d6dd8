// One thread running the jobs it is given, in the order given: a stage of a pipeline. With a
// limit, whoever posts waits while that many jobs are waiting, so that it never runs far ahead.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace host {

class WorkerThread {
 public:
  explicit WorkerThread(std::size_t mostWaiting = 0);  // 0: no limit
  ~WorkerThread();  // runs what is left, then ends
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void post(std::function<void()> job);
  void wait();  // until all posted has run

 private:
  void run();
  const std::size_t mostWaiting_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_, room_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace host
