#include "platform/machine.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/console.hpp"
#include "platform/dma8237.hpp"
#include "platform/heap.hpp"
#include "platform/ports.hpp"
#include "platform/program_image.hpp"
#include "platform/sound_blaster.hpp"

namespace pc {

namespace {
Machine* g_current = nullptr;

Machine& M() {
  assert(g_current && "no machine attached");
  return *g_current;
}
}  // namespace

Machine* Machine::current() { return g_current; }

Machine::Attach::Attach(Machine& m) : previous_(g_current) { g_current = &m; }
Machine::Attach::~Attach() { g_current = previous_; }

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      memory_(new std::uint8_t[kMemoryBlock]),
      pic_(Pic8259::Config{}),
      pit_(Pit8253::Config{&events_, [this] { return now_; }, [this] { pic_.raise(0); }}),
      vga_(Vga::Config{&events_, [this] { return now_; }, memory_.get(),
                       [this] {
                         if (hooks.onRetrace) hooks.onRetrace();
                       },
                       config_.vgaTiming}) {
  config_.heapKiB = std::clamp(config_.heapKiB, MachineConfig::kMinHeapKiB, MachineConfig::kMaxHeapKiB);
  registrations_.push_back(ports_.attach(&pic_, 0x20, 2));
  registrations_.push_back(ports_.attach(&pit_, 0x40, 4));
  registrations_.push_back(ports_.attach(&vga_, 0x3C6, 4));
  registrations_.push_back(ports_.attach(&vga_, 0x3D4, 2));
  registrations_.push_back(ports_.attach(&vga_, 0x3DA, 1));
  createSoundDevices();
  restoreState();
}

Machine::~Machine() {
  for (std::FILE* f : dos_.files)
    if (f) std::fclose(f);
  if (g_current == this) g_current = nullptr;
}

void Machine::powerOn(MachineConfig config) {
  const bool sameCard = config.card.model == config_.card.model && config.card.port == config_.card.port &&
                        config.card.irq == config_.card.irq && config.card.dma == config_.card.dma &&
                        config.soundRun == config_.soundRun;
  config_ = std::move(config);
  config_.heapKiB = std::clamp(config_.heapKiB, MachineConfig::kMinHeapKiB, MachineConfig::kMaxHeapKiB);
  events_.clear();  // before a card goes, so that no event of it is left to run
  if (!sameCard) fitCard();
  vga_.retime(config_.vgaTiming);
  restoreState();
}

void Machine::restoreState() {
  now_ = 0;
  nextPointHook_ = 0;
  events_.clear();
  std::memset(memory_.get(), 0, kMemoryBlock);  // (one library call even in instrumented builds)
  LoadProgramImage();                              // the program's globals as its image has them
  heap_.reset(layout::kConventionalEnd - config_.heapKiB * 1024, layout::kConventionalEnd);
  staticNext_ = layout::kStaticDataStart;
  interruptFlag_ = true;
  interruptDepth_ = 0;
  interruptsDelivered_ = 0;
  stormSlices_ = 0;
  keyboard_.reset();
  pic_.reset();
  pit_.reset();
  vga_.reset();
  resetSoundDevices();
  for (std::FILE* f : dos_.files)
    if (f) std::fclose(f);
  dos_ = DosState{};
  installBios();
  console_ = ConsoleState{};
  consoleTextMode();
}

int Machine::run(const std::function<void()>& program) {
  Attach attach(*this);
  // A new run ends afresh: its exit chain runs again and its exit code is its own.
  dos_.terminating = false;
  dos_.exitCode = 0;
  try {
    program();
    terminate(0);
  } catch (const ProgramTermination& t) {
    interruptFlag_ = true;
    interruptDepth_ = 0;
    return t.exitCode;
  }
}

void Machine::point(Tick cost) { advanceTo(now_ + cost); }

void Machine::advanceTo(Tick target) {
  for (;;) {
    deliverInterrupts();
    // An event runs at its own time, so that a handler it wakes sees the clock of that moment;
    // a handler that ran past the target leaves the clock there.
    const Tick due = events_.next();
    if (due > std::max(target, now_)) break;
    now_ = std::max(now_, due);
    events_.runOne(now_);
  }
  now_ = std::max(now_, target);
  deliverInterrupts();
  pointHook();
}

std::int64_t Machine::repeatSteadyReads(std::uint16_t port, std::uint8_t mask, [[maybe_unused]] std::uint8_t value,
                                        Tick cost) {
  Tick limit = std::min(events_.next(), ports_.steadyUntil(port, mask, now_));
  if (hooks.onPoint) limit = std::min(limit, nextPointHook_);
  // Read k lands at now_ + k * cost, after what falls due by then: every read before the limit.
  if (limit <= now_ + cost) return 0;
  const std::int64_t reads = (limit - now_ - 1) / cost;
  if (ports_.recording()) {
    // A recorder logs each read with its whole byte, of which only the masked bits stay put.
    for (std::int64_t k = 0; k < reads; ++k) {
      now_ += cost;
      [[maybe_unused]] const std::uint8_t v = ports_.read(port, now_);
      assert(((v ^ value) & mask) == 0 && "a device broke its promise of a steady port");
    }
  } else {
    now_ += reads * cost;
  }
  return reads;
}

void Machine::pointHook() {
  if (hooks.onPoint && now_ >= nextPointHook_) {
    nextPointHook_ = now_ + hooks.pointInterval;
    hooks.onPoint();
  }
}

void Machine::deliverInterrupts() {
  Tick sliceStart = now_;
  unsigned delivered = 0;
  while (interruptFlag_) {
    const int line = pic_.pending();
    if (line < 0) return;
    if (delivered == kStormDeliveries || now_ - sliceStart >= kStormSlice) {
      // Requests come back faster than their handlers return: the program gets no further, as
      // on a real PC, but the host's events and hook still run, and may stop the machine.
      ++stormSlices_;
      while (events_.runOne(now_)) {
      }
      nextPointHook_ = now_;  // even when the handlers take no emulated time
      pointHook();
      sliceStart = now_;
      delivered = 0;
      continue;
    }
    ++delivered;
    ++interruptsDelivered_;
    const std::uint8_t vectorNumber = pic_.acknowledge(line);
    Registers regs;
    interrupt(vectorNumber, regs);
  }
}

void Machine::setInterruptFlag(bool on) {
  interruptFlag_ = on;
  if (on) deliverInterrupts();
}

void Machine::interrupt(std::uint8_t number, Registers& regs) {
  const bool savedFlag = interruptFlag_;
  interruptFlag_ = false;
  ++interruptDepth_;
  const InterruptVector v = vectors_[number];
  if (v.entry) v.entry(v.context, regs);
  --interruptDepth_;
  interruptFlag_ = savedFlag;  // IRET pops the flags
}

FarPtr Machine::staticData(std::uint32_t bytes) {
  const std::uint32_t at = (staticNext_ + 15) & ~std::uint32_t{15};
  if (at + bytes > heap_.first()) RunError(203);
  staticNext_ = at + bytes;
  return FarFromLinear(at);
}

Tick Machine::videoBusCost(std::uint32_t start, std::uint32_t bytes) const {
  constexpr std::uint32_t kVideoFirst = 0xA0000, kVideoEnd = 0xC0000;
  const std::uint32_t end = start + bytes;
  const std::uint32_t lo = std::max(start, kVideoFirst), hi = std::min(end, kVideoEnd);
  if (hi <= lo) return 0;
  const std::uint64_t videoBytes = hi - lo;
  if (config_.videoBusBytesPerSecond == 0) {
    // One 64000-byte screen per display refresh.
    const Vga::Timing& frame = vga_.timing();
    return static_cast<Tick>((static_cast<__int128>(videoBytes) * frame.frameNumNs) /
                             (static_cast<__int128>(frame.frameDen) * 64000));
  }
  return static_cast<Tick>((static_cast<__int128>(videoBytes) * kSecond) / config_.videoBusBytesPerSecond);
}

int Machine::runExitChain(int exitCode) {
  Attach attach(*this);
  dos_.exitCode = exitCode;
  if (dos_.terminating) return dos_.exitCode;  // a Halt from inside the chain
  dos_.terminating = true;
  // Each procedure is taken out of ExitProc before it runs; one that hooked in puts its
  // predecessor back, and a Halt inside one only changes the exit code.
  while (ExitProcedure p = dos_.exitProc) {
    dos_.exitProc = nullptr;
    try {
      p();
    } catch (const ProgramTermination& t) {
      dos_.exitCode = t.exitCode;
    }
  }
  return dos_.exitCode;
}

[[noreturn]] void Machine::terminate(int exitCode) { throw ProgramTermination{runExitChain(exitCode)}; }

// ---- the service headers ----

std::uint8_t inb(std::uint16_t port) {
  Machine& m = M();
  m.point(cost::kPortAccess);
  return m.ports().read(port, m.now());
}

std::uint8_t inbUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t want) {
  Machine& m = M();
  for (;;) {
    const std::uint8_t v = inb(port);
    if ((v & mask) == want) return v;
    m.repeatSteadyReads(port, mask, v, cost::kPortAccess);
  }
}

void outb(std::uint16_t port, std::uint8_t value) {
  Machine& m = M();
  m.ports().write(port, value, m.now());
  m.point(cost::kPortAccess);
}

std::uint8_t* HostPtr(FarPtr p) { return M().memory() + p.linear(); }

namespace {
void MoveCost(Machine& m, std::uint32_t a, std::uint32_t b, std::uint32_t bytes) {
  m.point(cost::kMemoryMove + m.videoBusCost(a, bytes) + m.videoBusCost(b, bytes));
}
}  // namespace

void Move(FarPtr source, FarPtr dest, std::uint32_t bytes) {
  Machine& m = M();
  std::memmove(m.memory() + dest.linear(), m.memory() + source.linear(), bytes);
  MoveCost(m, source.linear(), dest.linear(), bytes);
}

void Move(const void* source, FarPtr dest, std::uint32_t bytes) {
  Machine& m = M();
  std::memmove(m.memory() + dest.linear(), source, bytes);
  m.point(cost::kMemoryMove + m.videoBusCost(dest.linear(), bytes));
}

void Move(FarPtr source, void* dest, std::uint32_t bytes) {
  Machine& m = M();
  std::memmove(dest, m.memory() + source.linear(), bytes);
  m.point(cost::kMemoryMove + m.videoBusCost(source.linear(), bytes));
}

void Fill(FarPtr dest, std::uint32_t bytes, std::uint8_t value) {
  Machine& m = M();
  std::memset(m.memory() + dest.linear(), value, bytes);
  m.point(cost::kMemoryMove + m.videoBusCost(dest.linear(), bytes));
}

FarPtr StaticData(std::uint32_t bytes) { return M().staticData(bytes); }

FarPtr GetMem(std::uint32_t bytes, Placement placement) {
  Machine& m = M();
  const auto at = m.heap().allocate(bytes, placement == Placement::withinDmaPage);
  if (!at) RunError(203);
  return FarFromLinear(*at);
}

void FreeMem(FarPtr block, std::uint32_t bytes) {
  // Releasing what was never allocated corrupts a real heap; here it is the invalid pointer stop.
  if (!M().heap().release(block.linear(), bytes)) RunError(204);
}

std::uint32_t MemAvail() { return M().heap().freeBytes(); }
std::uint32_t MaxAvail() { return M().heap().largestFree(); }

namespace {
void CallPlain(void* context, Registers&) { reinterpret_cast<InterruptProcedure>(context)(); }
}  // namespace

InterruptVector VectorFor(InterruptProcedure procedure) {
  return InterruptVector{&CallPlain, reinterpret_cast<void*>(procedure)};
}

InterruptVector GetIntVec(std::uint8_t number) {
  Machine& m = M();
  m.point(cost::kDosCall);
  return m.vector(number);
}

void SetIntVec(std::uint8_t number, InterruptVector vector) {
  Machine& m = M();
  m.vector(number) = vector;
  m.point(cost::kDosCall);
}

void DisableInterrupts() { M().setInterruptFlag(false); }
void EnableInterrupts() { M().setInterruptFlag(true); }
bool InterruptsEnabled() { return M().interruptFlag(); }

void Intr(std::uint8_t number, Registers& regs) {
  Machine& m = M();
  m.point(cost::kBiosCall);
  m.interrupt(number, regs);
}

}  // namespace pc
