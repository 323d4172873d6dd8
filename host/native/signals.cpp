/*
 * Counts SIGINT and SIGTERM in handlers and lets the run take them one at a time. The counters
 * belong to the process, so all Signals objects share them.
 */
#include "host/native/signals.hpp"

#include <atomic>

namespace host {

namespace {

// Not yet taken by the emulation. (A signal may arrive on any thread; a lock-free atomic is
// safe in a handler.)
std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminations{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSigint(int) {
  // fetch_add gives the count before this signal: with two still untaken the third sees 2,
  // restores the default action and raises the signal again.
  if (g_interrupts.fetch_add(1) >= 2) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

extern "C" void OnSigterm(int) {
  if (g_terminations.fetch_add(1) >= 2) {
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
  }
}

bool Take(std::atomic<int>& counter) {
  int n = counter.load();
  // A failed exchange reloads n, so a counter emptied meanwhile ends the loop and never drops
  // below zero.
  while (n > 0)
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

}  // namespace

Signals::Signals() {
  clear();
  previousSigint_ = std::signal(SIGINT, OnSigint);
  // The old handler is learnt only by installing a new one, so an ignored signal is set back to
  // ignored afterwards.
  if (previousSigint_ == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  previousSigterm_ = std::signal(SIGTERM, OnSigterm);
  if (previousSigterm_ == SIG_IGN) std::signal(SIGTERM, SIG_IGN);
}

Signals::~Signals() {
  // SIG_ERR is no handler to restore, so the default action stands in for it.
  std::signal(SIGINT, previousSigint_ == SIG_ERR ? SIG_DFL : previousSigint_);
  std::signal(SIGTERM, previousSigterm_ == SIG_ERR ? SIG_DFL : previousSigterm_);
}

void Signals::clear() {
  g_interrupts = 0;
  g_terminations = 0;
}

bool Signals::takeInterrupt() { return Take(g_interrupts); }
bool Signals::takeTermination() { return Take(g_terminations); }

}  // namespace host
