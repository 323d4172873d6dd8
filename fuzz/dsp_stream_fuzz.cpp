// libFuzzer target: any stream of port accesses to the emulated Sound Blaster, its mixer chip, the
// DMA controller and the interrupt controller, with emulated time passing between them and an
// interrupt handler on the card's line (see dsp_stream.hpp for the encoding). Whatever a program
// writes, the card must neither read outside its state nor hand the host a malformed stream: whole
// stereo frames, one or two channels, mono on the plain card, a positive rate, and an output gain
// between silence and full scale.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/dsp_stream.hpp"
#include "platform/interrupts.hpp"
#include "platform/machine.hpp"
#include "platform/ports.hpp"
#include "platform/sound_blaster.hpp"

namespace {

using fuzzing::Op;

// Emulated time an input may cover, so that every input stays cheap to run: 20 ms of waits and
// 5 ms after them reach every edge that 2 s and 20 ms did (a corpus grown under those replays to
// the same coverage), block ends at the slowest rates included, since an input sets its own
// block length. A run that does not end by itself is stopped from the host's side: by an event
// at Deadline, as --until does, or by the point hook once an interrupt storm has held the
// program back for a few slices: what handles a storm is all reached in its first slices, and
// twenty of them took most of the time. Either must get to run whatever the input does.
constexpr pc::Tick TimeLimit = 20 * pc::kMillisecond;
constexpr pc::Tick Deadline = TimeLimit + 100 * pc::kMillisecond;
constexpr std::uint64_t StormSlicesAllowed = 2;
struct Stopped {};
constexpr std::uint32_t PatternStart = 0x10000, PatternEnd = 0x90000;

struct HandlerState {
  std::uint16_t base = 0x220;
  bool acknowledge = true;
  bool eoi = true;
  unsigned interrupts = 0;
} Handler;

void CardInterrupt() {
  ++Handler.interrupts;
  if (Handler.acknowledge) {
    pc::inb(static_cast<std::uint16_t>(Handler.base + 0x0E));
    pc::inb(static_cast<std::uint16_t>(Handler.base + 0x0F));
  }
  if (Handler.eoi) pc::outb(0x20, 0x20);
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

// What the speakers make of the mixer settings: a gain between silence and full scale per side.
void CheckGain(const pc::SoundBlaster& card) {
  const pc::SoundBlaster::Gain g = card.outputGain();
  Check(g.left >= 0.0f && g.left <= 1.0f && g.right >= 0.0f && g.right <= 1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Reader in(data, size);
  const std::uint8_t card = in.next(), wiring = in.next();

  pc::MachineConfig config;
  config.heapKiB = pc::MachineConfig::kMinHeapKiB;
  static constexpr pc::CardModel Models[] = {pc::CardModel::sb16, pc::CardModel::sb, pc::CardModel::pro,
                                             pc::CardModel::sb16};
  config.card.model = Models[card & 3];
  config.card.irq = fuzzing::CardIrqs[((card >> 2) & 7) % std::size(fuzzing::CardIrqs)];
  config.card.dma = wiring & 3;
  config.card.port = static_cast<std::uint16_t>(0x210 + 0x10 * ((wiring >> 2) & 7));
  const bool plainCard = config.card.model == pc::CardModel::sb;

  // One machine for the whole process, powered on afresh, fitted with this input's card.
  static pc::Machine machine;
  machine.powerOn(config);
  machine.hooks.onAudio = [&](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
    Check(samples != nullptr && bytes > 0);
    Check(channels == 1 || channels == 2);
    Check(!(plainCard && channels == 2));
    Check(bytes % static_cast<std::size_t>(channels) == 0);
    Check(rate > 0);
  };
  Handler = HandlerState{};
  Handler.base = config.card.port;
  const std::uint16_t base = config.card.port;

  const pc::Tick deadline = machine.now() + Deadline;
  machine.events().schedule(deadline, [] { throw Stopped{}; });
  machine.hooks.onPoint = [] {
    if (machine.stormSlices() > StormSlicesAllowed) throw Stopped{};
  };
  int code = 0;
  try {
    code = machine.run([&] {
      // Memory that transfers can reach holds a pattern rather than zeros.
      static const std::vector<std::uint8_t> pattern = [] {
        std::vector<std::uint8_t> bytes(PatternEnd - PatternStart);
        for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        return bytes;
      }();
      std::memcpy(machine.memory() + PatternStart, pattern.data(), pattern.size());
      if (config.card.irq < 8) {
        pc::SetIntVec(static_cast<std::uint8_t>(8 + config.card.irq), pc::VectorFor(CardInterrupt));
        pc::outb(0x21, static_cast<std::uint8_t>(pc::inb(0x21) & ~(1u << config.card.irq)));
      }
      const pc::Tick start = machine.now();
      while (!in.done()) {
        const std::uint8_t op = in.next();
        switch (static_cast<Op>(op % static_cast<std::uint8_t>(Op::count))) {
          case Op::dspWrite:
            pc::outb(base + 0x0C, in.next());
            CheckGain(*machine.soundBlaster());
            break;
          case Op::cardRead: pc::inb(base + fuzzing::CardReadRegisters[in.next() % 8]); break;
          case Op::resetPulse:
            pc::outb(base + 0x06, 1);
            pc::outb(base + 0x06, 0);
            break;
          case Op::resetWrite: pc::outb(base + 0x06, in.next()); break;
          case Op::mixerIndex: pc::outb(base + 0x04, in.next()); break;
          case Op::mixerWrite:
            pc::outb(base + 0x05, in.next());
            CheckGain(*machine.soundBlaster());
            break;
          case Op::dmaWrite: {
            const std::uint16_t port = fuzzing::DmaPorts[in.next() % std::size(fuzzing::DmaPorts)];
            pc::outb(port, in.next());
            break;
          }
          case Op::dmaRead: pc::inb(fuzzing::DmaPorts[in.next() % std::size(fuzzing::DmaPorts)]); break;
          case Op::wait: {
            const std::uint16_t us = static_cast<std::uint16_t>(in.next() | in.next() << 8);
            if (machine.now() - start < TimeLimit) machine.point(us * pc::kMicrosecond);
            break;
          }
          case Op::picMask: pc::outb(0x21, in.next()); break;
          case Op::endOfInterrupt: pc::outb(0x20, 0x20); break;
          case Op::interruptsOff: pc::DisableInterrupts(); break;
          case Op::interruptsOn: pc::EnableInterrupts(); break;
          case Op::handlerMode: {
            const std::uint8_t mode = in.next();
            Handler.acknowledge = mode & 1;
            Handler.eoi = mode & 2;
            break;
          }
          case Op::count: break;
        }
      }
      // Let whatever was started run on for a while, with interrupts served.
      pc::EnableInterrupts();
      machine.point(5 * pc::kMillisecond);
    });
  } catch (const Stopped&) {
    Check(machine.now() == deadline || machine.stormSlices() > StormSlicesAllowed);
  }
  machine.hooks = {};
  Check(code == 0);
  return 0;
}
