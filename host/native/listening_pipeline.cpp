#include "host/native/listening_pipeline.hpp"

#include <algorithm>
#include <future>

#include "host/kit/sound/fade_out.hpp"

namespace host {

ListeningPipeline::Worker::Worker() : thread_([this] { run(); }) {}

ListeningPipeline::Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ListeningPipeline::Worker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ListeningPipeline::Worker::wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void ListeningPipeline::Worker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopped, with nothing left to do
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

// A batch on its way: filtered on one of the filter threads, joined on the tail's.
struct ListeningPipeline::Made {
  std::unique_ptr<Resampler::Batch> batch;
  std::vector<float> frames;
  std::promise<void> done;
};

int ListeningPipeline::DefaultFilterThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 3, 1, 3);
}

ListeningPipeline::ListeningPipeline(int rate, Write write, int filterThreads)
    : write_(std::move(write)), lowEnd_(rate) {
  for (int i = 0; i < std::max(filterThreads, 1); ++i) filters_.push_back(std::make_unique<Worker>());
  writer_ = std::make_unique<Worker>();
  tail_ = std::make_unique<Worker>();
}

ListeningPipeline::~ListeningPipeline() {
  wait();
  tail_.reset();
  writer_.reset();
}

void ListeningPipeline::made(std::unique_ptr<Resampler::Batch> batch) {
  {
    std::unique_lock lock(flightMutex_);
    landed_.wait(lock, [this] { return inFlight_ < kMostInFlight; });
    ++inFlight_;
  }
  auto m = std::make_shared<Made>();
  m->batch = std::move(batch);
  std::shared_future<void> done = m->done.get_future().share();
  filters_[nextFilter_]->post([m] {
    m->frames.resize(2 * m->batch->frames);
    m->batch->filter(m->frames.data());
    m->batch.reset();
    m->done.set_value();
  });
  nextFilter_ = (nextFilter_ + 1) % filters_.size();
  tail_->post([this, m, done, due = due_, cuts = std::move(cuts_)] {
    done.wait();
    if (streamAt_ > 0 && streamAt_ * 2 >= stream_.size()) {
      stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(streamAt_));
      streamAt_ = 0;
    }
    stream_.insert(stream_.end(), m->frames.begin(), m->frames.end());
    {
      std::lock_guard lock(flightMutex_);
      --inFlight_;
    }
    landed_.notify_one();
    frameOut(due, 0, cuts);
  });
  cuts_.clear();
}

void ListeningPipeline::unmake(std::int64_t frames) {
  tail_->post([this, frames, due = due_, cuts = std::move(cuts_)] {
    frameOut(due, 0, cuts);
    stream_.resize(stream_.size() - 2 * static_cast<std::size_t>(frames));
  });
  cuts_.clear();
}

void ListeningPipeline::cut() {
  if (cuts_.empty() || cuts_.back() != due_) cuts_.push_back(due_);
}

void ListeningPipeline::out(std::int64_t frames, bool fades) {
  if (!fades) {
    due_ += frames;
    return;
  }
  // The stream's end: everything made has been handed over by now.
  tail_->post([this, frames, due = due_, cuts = std::move(cuts_)] {
    frameOut(due, frames, cuts);
    sendBlock(true);
  });
  cuts_.clear();
}

void ListeningPipeline::frameOut(std::int64_t due, std::int64_t fade, const std::vector<std::int64_t>& cuts) {
  pieceEnds_.insert(pieceEnds_.end(), cuts.begin(), cuts.end());
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(due - processed_, 0));
  const std::size_t frames = n + static_cast<std::size_t>(fade);
  if (frames == 0) return;
  const std::size_t at = block_.size();
  block_.insert(block_.end(), stream_.begin() + static_cast<std::ptrdiff_t>(streamAt_),
                stream_.begin() + static_cast<std::ptrdiff_t>(streamAt_ + 2 * frames));
  streamAt_ += 2 * frames;
  processed_ += static_cast<std::int64_t>(frames);
  lowEnd_.process(block_.data() + at, frames);
  if (fade > 0) {
    FadeOut ramp;
    ramp.begin(fade);
    ramp.apply(block_.data() + at + 2 * n, static_cast<std::size_t>(fade));
  }
  sendBlock(false);
}

void ListeningPipeline::sendBlock(bool all) {
  // The pieces now whole; at the end, what is left is one more.
  std::size_t whole = 0;
  for (std::size_t p : pieces_) whole += p;
  while (!pieceEnds_.empty() && pieceEnds_.front() <= processed_) {
    const auto end = static_cast<std::size_t>(pieceEnds_.front() - blockStart_);
    if (end > whole) {
      pieces_.push_back(end - whole);
      whole = end;
    }
    pieceEnds_.pop_front();
  }
  const std::size_t frames = block_.size() / 2;
  if (all && frames > whole) {
    pieces_.push_back(frames - whole);
    whole = frames;
  }
  if (whole == 0 || (!all && whole < kBlockFrames)) return;
  std::vector<float> block(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(2 * whole));
  block_.erase(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(2 * whole));
  blockStart_ += static_cast<std::int64_t>(whole);
  writer_->post([this, block = std::move(block), pieces = std::move(pieces_)] {
    const float* at = block.data();
    for (std::size_t p : pieces) {
      write_(at, p);
      at += 2 * p;
    }
  });
  pieces_ = {};
}

void ListeningPipeline::wait() {
  tail_->wait();
  writer_->wait();
}

}  // namespace host
