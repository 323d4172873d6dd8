/*
 * Passes jobs through a mutex-guarded queue to one thread: post() wakes run(), which signals back
 * when a place is free and when nothing is left.
 */
#include "host/native/worker_thread.hpp"

namespace host {

WorkerThread::WorkerThread(std::size_t mostWaiting) : mostWaiting_(mostWaiting), thread_([this] { run(); }) {}

WorkerThread::~WorkerThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WorkerThread::post(std::function<void()> job) {
  {
    std::unique_lock lock(mutex_);
    if (mostWaiting_ > 0) room_.wait(lock, [this] { return jobs_.size() < mostWaiting_; });
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerThread::wait() {
  std::unique_lock lock(mutex_);
  // The running job has already left the queue, so busy_ must be checked too.
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void WorkerThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopped, with nothing left to do
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Unlocked while the job runs, so that others can post meanwhile.
    lock.unlock();
    room_.notify_one();
    job();
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

}  // namespace host
