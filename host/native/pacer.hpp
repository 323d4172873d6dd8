// Keeps emulated time on the wall clock, from one anchor, running `skew` slower than it (the
// live clock steers the skew to follow the sound device). Measured from one anchor, nothing
// drifts; a stall of the host longer than kLongestStall moves the anchor instead of making the
// program race.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.hpp"

namespace host {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr pc::Tick kLongestStall = 250 * pc::kMillisecond;
  // The emulation may run this far ahead (its sound waits in the speakers' buffer, its frames
  // until they are due), so that it sleeps in steps of about that much and wakes seldom: about
  // 80 times a second at 12 ms, where 4 ms woke it 200 times. The speakers' fill is steered to
  // its own target, so the sound is no later for it.
  static constexpr auto kAhead = std::chrono::milliseconds(12);

  // The thread that runs the emulation may have other work while it waits (the window's
  // presents): the waiter then does the waiting. It is called at every wait, with a wall time
  // at or before now where there is nothing to wait for, and returns by `until` at the latest,
  // or earlier where `until` is then within ahead().
  using Waiter = std::function<void(Clock::time_point until)>;
  void setWaiter(Waiter waiter, Clock::duration ahead) {
    waiter_ = std::move(waiter);
    ahead_ = ahead;
  }
  Clock::duration ahead() const { return ahead_; }

  void start(pc::Tick emulated, Clock::time_point wall = Clock::now()) {
    wallAnchor_ = wall;
    emulatedAnchor_ = emulated;
  }
  Clock::time_point wallFor(pc::Tick t) const {
    const double ns = static_cast<double>(t - emulatedAnchor_) * (1.0 + skew_);
    return wallAnchor_ + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
  }
  // How long to sleep, at wall time `now`, before emulated time `t` may go on: nothing while it is
  // less than ahead() away. A stall found here moves the anchor.
  Clock::duration delayFor(pc::Tick t, Clock::time_point now) {
    const auto due = wallFor(t);
    if (due - now > ahead_) return due - now;
    if (now - due > std::chrono::nanoseconds(kLongestStall)) wallAnchor_ += now - due;
    return Clock::duration::zero();
  }
  void waitFor(pc::Tick t) {
    const auto now = Clock::now();
    const auto delay = delayFor(t, now);
    if (waiter_)
      waiter_(now + delay);
    else if (delay > Clock::duration::zero())
      std::this_thread::sleep_until(now + delay);
  }
  // From emulated time `now` on, the clock runs `skew` slower (negative: faster).
  void setSkew(double skew, pc::Tick now) {
    wallAnchor_ = wallFor(now);
    emulatedAnchor_ = now;
    skew_ = skew;
  }
  double skew() const { return skew_; }

 private:
  Waiter waiter_;
  Clock::duration ahead_ = kAhead;
  Clock::time_point wallAnchor_{};
  pc::Tick emulatedAnchor_ = 0;
  double skew_ = 0.0;
};

}  // namespace host
