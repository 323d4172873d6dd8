/*
 * Spreads the costly resampling over several threads and puts the results back in order. made()
 * gives each batch to a filter thread and also posts a task to the single tail thread, which waits
 * for that batch, so the order of posting fixes the order of the stream. frameOut() moves the
 * frames that are due through the low end into a block, and sendBlock() passes whole pieces to the
 * writer. due_ and cuts_ belong to the calling thread and reach the tail by value within its
 * tasks.
 */
#include "host/native/listening_pipeline.hpp"

#include <algorithm>
#include <future>

#include "host/kit/sound/fade_out.hpp"

namespace host {

// A batch on its way: filtered on one of the filter threads, joined on the tail's.
struct ListeningPipeline::Made {
  std::unique_ptr<Resampler::Batch> batch;
  Floats frames;
  std::size_t count = 0;  // frames of it in the stream (fewer once some are taken back)
  // Set once frames is filled, so the tail can read it without a lock.
  std::promise<void> done;
};

int ListeningPipeline::DefaultFilterThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // 8 cores give 3 threads and 4 give 1; an unknown count, reported as 0, also gives 1.
  return std::clamp(cores - 3, 1, 3);
}

ListeningPipeline::ListeningPipeline(int rate, Write write, int filterThreads)
    : write_(std::move(write)), lowEnd_(rate) {
  // At least one, since made() takes a remainder by the number of filters.
  for (int i = 0; i < std::max(filterThreads, 1); ++i) filters_.push_back(std::make_unique<WorkerThread>());
  writer_ = std::make_unique<WorkerThread>();
  tail_ = std::make_unique<WorkerThread>();
}

ListeningPipeline::~ListeningPipeline() {
  wait();
  tail_.reset();
  writer_.reset();
}

void ListeningPipeline::made(std::unique_ptr<Resampler::Batch> batch) {
  {
    std::unique_lock lock(flightMutex_);
    // Holds the caller back at 8 batches not yet joined; the tail lets it go on.
    landed_.wait(lock, [this] { return inFlight_ < kMostInFlight; });
    ++inFlight_;
  }
  auto m = std::make_shared<Made>();
  m->batch = std::move(batch);
  std::shared_future<void> done = m->done.get_future().share();
  filters_[nextFilter_]->post([m] {
    m->batch->filter(m->frames.grow(2 * m->batch->frames));
    m->batch.reset();
    m->done.set_value();
  });
  nextFilter_ = (nextFilter_ + 1) % filters_.size();
  tail_->post([this, m, done, due = due_, cuts = std::move(cuts_)] {
    done.wait();
    m->count = m->frames.size / 2;
    if (m->count > 0) stream_.push_back(m);
    {
      std::lock_guard lock(flightMutex_);
      --inFlight_;
    }
    landed_.notify_one();
    frameOut(due, 0, cuts);
  });
  cuts_.clear();
}

// Takes frames back from the stream's newest end. They must be made and not yet out: taking 1200
// back from batches of 500 and 1000 drops the second and leaves 300 of the first.
void ListeningPipeline::unmake(std::int64_t frames) {
  tail_->post([this, frames, due = due_, cuts = std::move(cuts_)] {
    frameOut(due, 0, cuts);
    for (auto left = static_cast<std::size_t>(frames); left > 0;) {
      Made& last = *stream_.back();
      // In the front batch, the frames before streamAt_ have already gone to the block and cannot
      // be taken back.
      const std::size_t from = stream_.size() == 1 ? streamAt_ : 0;
      const std::size_t take = std::min(left, last.count - from);
      last.count -= take;
      left -= take;
      if (last.count == from) {
        stream_.pop_back();
        if (stream_.empty()) streamAt_ = 0;
      }
    }
  });
  cuts_.clear();
}

void ListeningPipeline::cut() {
  if (cuts_.empty() || cuts_.back() != due_) cuts_.push_back(due_);
}

// Unfaded frames only raise the count; the next task posted to the tail carries it along.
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
  // With 5000 due, 4200 processed and a fade of 240, n is 800: 1040 frames are taken and the ramp
  // starts 800 into them. stream_ must hold that many.
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(due - processed_, 0));
  const std::size_t frames = n + static_cast<std::size_t>(fade);
  if (frames == 0) return;
  float* const at = block_.grow(2 * frames);
  // Through the low end straight from the batches' frames into the block.
  for (std::size_t done = 0; done < frames;) {
    const Made& first = *stream_.front();
    const std::size_t take = std::min(frames - done, first.count - streamAt_);
    lowEnd_.process(first.frames.data.get() + 2 * streamAt_, at + 2 * done, take);
    done += take;
    streamAt_ += take;
    if (streamAt_ == first.count) {
      stream_.pop_front();
      streamAt_ = 0;
    }
  }
  processed_ += static_cast<std::int64_t>(frames);
  if (fade > 0) {
    FadeOut ramp;
    ramp.begin(fade);
    ramp.apply(at + 2 * n, static_cast<std::size_t>(fade));
  }
  sendBlock(false);
}

// Turns cuts, counted from the stream's start, into piece lengths within the block: with
// blockStart_ at 10000 and 15000 processed, a cut at 14100 makes a piece of 4100 and leaves 900
// for later.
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
  const std::size_t frames = block_.size / 2;
  if (all && frames > whole) {
    pieces_.push_back(frames - whole);
    whole = frames;
  }
  // Short of the end, blocks wait for 16384 frames in whole pieces, so the writer gets fewer,
  // larger tasks.
  if (whole == 0 || (!all && whole < kBlockFrames)) return;
  // The block goes as it is; only what follows its last piece is copied into the next.
  auto block = std::make_shared<Floats>(std::move(block_));
  // Moving took the storage but left the old size and capacity, with which grow() would use a null
  // pointer.
  block_ = {};
  std::copy(block->data.get() + 2 * whole, block->data.get() + block->size, block_.grow(block->size - 2 * whole));
  // Shortened only after the copy above, which needs the full size to find the remainder.
  block->size = 2 * whole;
  blockStart_ += static_cast<std::int64_t>(whole);
  writer_->post([this, block, pieces = std::move(pieces_)] {
    const float* at = block->data.get();
    for (std::size_t p : pieces) {
      write_(at, p);
      at += 2 * p;
    }
  });
  pieces_ = {};
}

// The tail comes first, as its tasks post to the writer.
void ListeningPipeline::wait() {
  tail_->wait();
  writer_->wait();
}

}  // namespace host
