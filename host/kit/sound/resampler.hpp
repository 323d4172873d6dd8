// Stereo floats from one rate to another by a band-limited interpolator: a Kaiser-windowed sinc
// of a fixed number of input frames, its taps interpolated between 256 phases of a table (small
// enough to stay in the processor's nearest cache), with a ratio that may
// change at any moment (to follow a clock) without a jump in phase. Output frame n is the input
// at time n / ratio exactly; only the few input frames the filter looks ahead are held back,
// which pendingFrames() counts in output frames. A mono input (the same pointer for both sides)
// is filtered once. Plain C++ with no library, so the browser build runs the very same path.
//
// The filtering may be deferred: the resampler then decides every output's time as before, gives
// out nothing for them (framesMade() counts them), and hands the work over in batches (the input they read, the times
// and the table) that anyone may filter later, on any thread, into exactly the frames it would
// have made itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

class Resampler {
 public:
  // Input frames the filter reaches on either side of an output's time when it raises the rate
  // (more when it lowers it, where the band is narrower).
  static constexpr int kHalfTaps = 12;
  static constexpr int kPhases = 256;
  // Times in input frames as fixed point: 40 bits of fraction, the top 8 of them the phase, so
  // an hour at a steady ratio ends within a ten-thousandth of a frame of its time.
  static constexpr int kFractionBits = 40;
  // Input taken at most at once, so the history's frame numbers fit what the fraction leaves.
  static constexpr std::size_t kMostFramesAtOnce = 1 << 16;
  // Deferred, a batch is handed over once the history holds this many input frames (a second or
  // so: worth a thread's wake-up many times over).
  static constexpr std::size_t kBatchInput = 1 << 15;

  // The taps of one design, shared by the batches made with it.
  struct Table {
    std::vector<float> table;  // kPhases rows of taps coefficients
    std::vector<float> slope;  // to the next row, per phase
    int taps = 0;
  };
  // Input buffers a filtered batch gives back, for the history to grow into again without new
  // memory (batches end on other threads).
  struct Spares {
    std::mutex mutex;
    std::vector<std::vector<float>> buffers;
  };
  // Outputs whose filtering was deferred: runs of output frames, each from one drain, over
  // input the batch holds.
  struct Batch {
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch();
    struct Run {
      const Table* table = nullptr;  // one of the batch's tables
      std::size_t back = 0;            // taps before the output's time
      std::uint64_t pos = 0, step = 0;  // of the run's first output, in the batch's input
      std::uint64_t ready = 0;
      std::size_t monoFrom = 0;
      std::size_t frames = 0;  // outputs
    };
    std::vector<float> left, right;  // the input, one buffer per side
    std::vector<std::shared_ptr<const Table>> tables;  // the runs' (rarely more than one)
    std::vector<Run> runs;
    std::size_t frames = 0;  // outputs of all runs
    std::shared_ptr<Spares> spares;  // where left and right go back to
    // Filters the runs into `out` (2 * frames floats): what the resampler would have given.
    void filter(float* out) const;
  };
  using BatchSink = std::function<void(std::unique_ptr<Batch>)>;

  Resampler();

  // From now on the filtering is handed to `sink` in batches (none: done here again). Whatever
  // is deferred goes out when flush() is called, and before the ratio's band or the history
  // changes.
  void deferTo(BatchSink sink);
  void flush();

  // Output frames per input frame from the next input on; a history already taken is kept.
  void setRatio(double ratio);
  double ratio() const { return ratio_; }
  // Forgets the history: the next input starts after silence.
  void reset();

  // Appends the interleaved stereo frames now due to `out`.
  void process(const float* stereo, std::size_t frames, std::vector<float>& out);
  // The same from one buffer per side; `right` == `left` is a mono input.
  void process(const float* left, const float* right, std::size_t frames, std::vector<float>& out);
  // Output frames made so far (given out, or deferred: then nothing is given out for them).
  std::int64_t framesMade() const { return made_; }
  // Output frames owed for the input taken so far but held back for the filter's look-ahead.
  // (Counted in input frames, so that a change of ratio changes them as it changes the output.)
  double pendingFrames() const;

 private:
  void design(double band);
  void drain(std::vector<float>& out);
  void dropHistory();

  double ratio_ = 1.0;
  std::uint64_t step_ = 0;  // input frames per output frame
  double band_ = 0.0;  // the pass band the table was made for, as a fraction of the input's
  int taps_ = 0;       // a multiple of 8
  int ahead_ = 0;      // taps after the output's time; the rest are at or before it
  std::shared_ptr<const Table> table_;
  // The input from the first frame the next output needs, one buffer per side, and the time of
  // the next output from the start of those buffers.
  std::vector<float> history_[2];
  std::uint64_t pos_ = 0;
  std::size_t mono_ = 0;  // trailing history frames known to be the same on both sides
  std::int64_t made_ = 0;
  // Deferred: the runs not yet handed over, over the history as it is (kept whole until then).
  BatchSink sink_;
  std::unique_ptr<Batch> batch_;
  std::shared_ptr<Spares> spares_;
};

}  // namespace host
