// The emulated PC: one deterministic clock, the port bus, 1 MiB of memory, the interrupt system
// and the devices, with the BIOS and DOS services on top. The system reaches it only through the
// service headers (ports, memory, heap, interrupts, dos, console), which act on the current
// machine; the host builds a machine from a config, attaches its hooks and runs the program.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/dos.hpp"
#include "platform/heap_allocator.hpp"
#include "platform/interrupts.hpp"
#include "platform/keyboard.hpp"
#include "platform/memory.hpp"
#include "platform/pic8259.hpp"
#include "platform/pit8253.hpp"
#include "platform/port_bus.hpp"
#include "platform/vga.hpp"

namespace pc {

class Dma8237;
class SoundBlaster;

enum class CardModel : std::uint8_t { none, sb, pro, sb16 };

struct CardConfig {
  CardModel model = CardModel::sb16;
  std::uint16_t port = 0x220;
  std::uint8_t irq = 5;
  std::uint8_t dma = 1;
};

struct MachineConfig {
  // Conventional memory left to the program's heap: a 640 KiB machine with DOS loaded high keeps
  // about 600 KiB free, of which the intro's own image takes about 150 KiB.
  static constexpr std::uint32_t kDefaultHeapKiB = 450;
  static constexpr std::uint32_t kMinHeapKiB = 64;
  static constexpr std::uint32_t kMaxHeapKiB = 544;

  std::uint32_t heapKiB = kDefaultHeapKiB;
  // Bytes per second the video bus moves; 0 means one 64000-byte screen per display refresh.
  std::uint64_t videoBusBytesPerSecond = 0;
  // The display's refresh; the VGA's own 70.086 Hz unless a host matches its monitor.
  Vga::Timing vgaTiming = {};
  std::filesystem::path dosDirectory = ".";
  // A host file that the DOS side sees as mappedFileName in its current directory.
  std::optional<std::filesystem::path> mappedFile;
  std::string mappedFileName;
  std::vector<std::string> arguments;  // the DOS command line, one entry per argument
  CardConfig card;
  // The longest run of sound the card hands to HostHooks::onAudio at once. Short keeps a live
  // listener fed, and lets a host tell the card's silence from a pause between runs; when the
  // sound only goes into files, long runs cost far fewer events. What the program sees of the
  // card is the same either way.
  Tick soundRun = kLiveSoundRun;
  static constexpr Tick kLiveSoundRun = 2 * kMillisecond;
  static constexpr Tick kFileSoundRun = 250 * kMillisecond;
};

// What the front end connects to. Each hook may be empty.
struct HostHooks {
  // A display refresh has been scanned out; the VGA's memory and DAC are the frame.
  std::function<void()> onRetrace;
  // Text written to the console, as code page 437 bytes ('\n' ends a line).
  std::function<void(std::string_view)> onConsoleOutput;
  // Called at interrupt points, no more often than every `pointInterval` of emulated time, and
  // once in each slice of an interrupt storm: where a real-time front end paces the clock and
  // reads its input, and where a host stops the machine.
  std::function<void()> onPoint;
  Tick pointInterval = kMillisecond;
  // Sound the card has taken from memory: 8-bit unsigned samples, interleaved when stereo.
  std::function<void(const std::uint8_t* samples, std::size_t bytes, int channels, int rate)> onAudio;
};

// Thrown by Halt after the exit chain has run, and caught by Machine::run.
struct ProgramTermination {
  int exitCode;
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that the service headers act on; set by Attach or run().
  static Machine* current();
  class Attach {
   public:
    explicit Attach(Machine& m);
    ~Attach();
    Attach(const Attach&) = delete;
    Attach& operator=(const Attach&) = delete;

   private:
    Machine* previous_;
  };

  // Powers the machine on again, fitted as `config` says: afterwards every byte of memory and
  // every register, device and service is as a new Machine(config) has it. What the host wired
  // to it stays: the hooks, a port recorder, and the memory block itself (cleared, not remade).
  void powerOn(MachineConfig config);

  // Runs the program on this machine as DOS would: from power-on state to its end.
  // Returns the exit code. Falling off the end of `program` is Halt(0).
  int run(const std::function<void()>& program);

  HostHooks hooks;
  const MachineConfig& config() const { return config_; }

  // --- time ---
  Tick now() const { return now_; }
  // An interrupt point: time advances by `cost`, due device events run, and a pending
  // unmasked interrupt is delivered when the interrupt flag is set. In an interrupt storm it
  // does not return to the program, while events and the point hook go on running.
  void point(Tick cost);
  void advanceTo(Tick target);
  // After a read of `port` gave `value`: makes at once the further reads of a polling loop that
  // are bound to give the same under `mask`, each costing `cost`, up to the next due event, the
  // next point hook or the port's next change. Returns how many it made.
  std::int64_t repeatSteadyReads(std::uint16_t port, std::uint8_t mask, std::uint8_t value, Tick cost);
  EventQueue& events() { return events_; }
  // While interrupts keep coming back before their handlers return (a storm), the machine
  // delivers no more than this many, or for no longer than this, before it runs the due events
  // and the point hook again: the host can always stop it, however the devices are driven.
  static constexpr unsigned kStormDeliveries = 1024;
  static constexpr Tick kStormSlice = kMillisecond;
  // Hardware interrupts delivered since power-on, and how often a storm held the program back.
  std::uint64_t interruptsDelivered() const { return interruptsDelivered_; }
  std::uint64_t stormSlices() const { return stormSlices_; }

  // --- devices ---
  PortBus& ports() { return ports_; }
  Pic8259& pic() { return pic_; }
  Pit8253& pit() { return pit_; }
  Vga& vga() { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  Dma8237* dma() { return dma_.get(); }
  SoundBlaster* soundBlaster() { return soundBlaster_.get(); }

  // --- memory ---
  std::uint8_t* memory() { return memory_.get(); }
  const std::uint8_t* memory() const { return memory_.get(); }
  HeapAllocator& heap() { return heap_; }
  const HeapAllocator& heap() const { return heap_; }
  FarPtr staticData(std::uint32_t bytes);
  // Where the program's static data ends: a heap can reach down no further.
  std::uint32_t staticDataEnd() const { return staticNext_; }
  Tick videoBusCost(std::uint32_t linearStart, std::uint32_t bytes) const;

  // --- CPU ---
  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool on);
  InterruptVector& vector(std::uint8_t n) { return vectors_[n]; }
  void interrupt(std::uint8_t number, Registers& regs);  // INT n

  // --- BIOS, DOS and console state (services in bios.cpp, dos.cpp, console.cpp) ---
  std::uint32_t biosTicks() const;
  struct ConsoleState {
    int x = 0, y = 0;  // 0-based cursor
    int windowLeft = 0, windowTop = 0, windowRight = 79, windowBottom = 24;
    std::uint8_t attribute = 0x07;
  };
  ConsoleState& console() { return console_; }
  void consoleWrite(std::string_view text);
  void consoleClear();
  void consoleTextMode();

  struct DosState {
    ExitProcedure exitProc = nullptr;
    int exitCode = 0;
    bool terminating = false;
    std::vector<std::FILE*> files;
  };
  DosState& dos() { return dos_; }
  std::optional<std::filesystem::path> resolveDosName(std::string_view name) const;

  // Runs the exit chain once and returns the final exit code (a Halt inside it may change it).
  int runExitChain(int exitCode);
  [[noreturn]] void terminate(int exitCode);

 private:
  void restoreState();
  // The sound card and its DMA controller, built from config_.card (sound_devices.cpp).
  void createSoundDevices();
  void fitCard();
  void resetSoundDevices();
  void installBios();
  void deliverInterrupts();
  void pointHook();
  void biosVideo(Registers& regs);
  void biosKeyboard(Registers& regs);
  void biosTimerTick();
  void biosUnexpectedInterrupt();

  MachineConfig config_;
  Tick now_ = 0;
  Tick nextPointHook_ = 0;
  EventQueue events_;
  PortBus ports_;
  // Past 1 MiB there is room so that a wrapped far pointer stays in bounds. Left uninitialised
  // here: power-on clears it.
  static constexpr std::size_t kMemoryBlock = kMemorySize + 0x10000;
  std::unique_ptr<std::uint8_t[]> memory_;
  HeapAllocator heap_;
  std::uint32_t staticNext_ = 0;
  Pic8259 pic_;
  Pit8253 pit_;
  Vga vga_;
  Keyboard keyboard_;
  std::unique_ptr<Dma8237> dma_;
  std::unique_ptr<SoundBlaster> soundBlaster_;
  std::vector<PortBus::Registration> registrations_;
  PortBus::Registration cardRegistration_;
  std::array<InterruptVector, 256> vectors_{};
  bool interruptFlag_ = true;
  int interruptDepth_ = 0;
  std::uint64_t interruptsDelivered_ = 0;
  std::uint64_t stormSlices_ = 0;
  ConsoleState console_;
  DosState dos_;
};

// Costs of the interrupt points, in emulated time.
namespace cost {
constexpr Tick kPortAccess = kMicrosecond;  // one ISA bus cycle with wait states
constexpr Tick kBiosCall = 5 * kMicrosecond;
constexpr Tick kModeSet = 2 * kMillisecond;  // the BIOS clears video memory and the DAC
constexpr Tick kDosCall = 50 * kMicrosecond;
constexpr Tick kMemoryMove = kMicrosecond;  // set-up of a block move outside video memory
constexpr std::uint64_t kDiskBytesPerSecond = 2'000'000;
}  // namespace cost

// Memory map of the conventional area.
namespace layout {
constexpr std::uint32_t kBiosData = 0x00400;
constexpr std::uint32_t kStaticDataStart = 0x08000;  // the program's data segment
constexpr std::uint32_t kConventionalEnd = 0xA0000;  // 640 KiB
constexpr std::uint32_t kFont8x8 = 0xC3000;          // in the video BIOS's ROM area
constexpr std::uint32_t kFont8x16 = 0xC4000;
}  // namespace layout

}  // namespace pc
