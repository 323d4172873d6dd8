// A listening file's stream made on other threads than the timeline's: the resampling filter's
// batches on a few threads at once, then, in order, the speakers' low end and the stream's fade
// on one, and the file's writing on another. Every frame is what the stream made on one thread
// holds, bit for bit, whatever the threads' timing: the batches are filtered apart but joined in
// the order they were made, and everything after the filter runs in order on one thread each.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/kit/sound/audio_timeline.hpp"
#include "host/kit/sound/speaker_low_end.hpp"
#include "host/native/worker_thread.hpp"

namespace host {

class ListeningPipeline final : public AudioTimeline::Deferred {
 public:
  // Called on the writing thread with the stream's interleaved stereo frames, in order, in the
  // pieces cut() asks for.
  using Write = std::function<void(const float* stereo, std::size_t frames)>;
  // Filter threads for this machine: the cores left after the emulation, the low end and the
  // writing, from one to three.
  static int DefaultFilterThreads();

  ListeningPipeline(int rate, Write write, int filterThreads = DefaultFilterThreads());
  ~ListeningPipeline() override;  // waits for what was given to be written
  ListeningPipeline(const ListeningPipeline&) = delete;
  ListeningPipeline& operator=(const ListeningPipeline&) = delete;

  void made(std::unique_ptr<Resampler::Batch> batch) override;
  void unmake(std::int64_t frames) override;
  void out(std::int64_t frames, bool fades) override;
  // The frames out so far and not yet in a piece make one (the rest after the last cut are one
  // at the end): the writer is given the pieces a writer on the timeline's thread would write.
  void cut();
  // Waits until every frame given out so far has been written.
  void wait();

 private:
  // Floats that grow without being set first: every one is written before it is read.
  struct Floats {
    std::unique_ptr<float[]> data;
    std::size_t size = 0, capacity = 0;
    float* grow(std::size_t more) {
      if (size + more > capacity) {
        capacity = std::max({2 * capacity, size + more, std::size_t{1} << 18});
        std::unique_ptr<float[]> bigger(new float[capacity]);
        std::copy(data.get(), data.get() + size, bigger.get());
        data = std::move(bigger);
      }
      size += more;
      return data.get() + size - more;
    }
  };
  struct Made;

  // On the tail's thread.
  void frameOut(std::int64_t due, std::int64_t fade, const std::vector<std::int64_t>& cuts);
  void sendBlock(bool all);

  static constexpr std::size_t kBlockFrames = 16384;
  // Batches given and not yet joined, at most: the timeline waits rather than run far ahead.
  static constexpr int kMostInFlight = 8;
  std::mutex flightMutex_;
  std::condition_variable landed_;
  int inFlight_ = 0;
  Write write_;
  std::vector<std::unique_ptr<WorkerThread>> filters_;
  std::size_t nextFilter_ = 0;
  std::int64_t due_ = 0;  // frames out so far, not faded (the timeline's thread)
  std::vector<std::int64_t> cuts_;  // where pieces end, not yet told the tail
  // The tail's thread only.
  std::deque<std::shared_ptr<Made>> stream_;  // the frames made from processed_ on
  std::size_t streamAt_ = 0;                   // frames of the first already taken
  std::int64_t processed_ = 0;
  SpeakerLowEnd lowEnd_;
  Floats block_;                             // frames from blockStart_ on, for the writer
  std::int64_t blockStart_ = 0;
  std::deque<std::int64_t> pieceEnds_;       // within or after block_
  std::vector<std::size_t> pieces_;          // frames of each whole piece in block_
  // Last, so that they stop first: the writer after the tail that feeds it.
  std::unique_ptr<WorkerThread> writer_, tail_;
};

}  // namespace host
