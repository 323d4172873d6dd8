// Creative Sound Blaster: the DSP with its 8-bit DMA output, and the mixer chip of the Pro
// (CT1345) and of the 16 (CT1745). Three models: a plain Sound Blaster 2.0 (DSP 2.01, no mixer,
// mono only), a Sound Blaster Pro 2 (DSP 3.02, stereo through mixer register 0x0E) and a Sound
// Blaster 16 (DSP 4.05, stereo chosen per command). Base port, interrupt line and DMA channel
// come from the host.
//
// Emulated:
// - Reset handshake: writing 1 then 0 to base+6 resets the DSP; 0xAA becomes readable
//   kResetDelay after the 0 was written. Meanwhile the DSP takes no bytes and reports busy.
// - Read data base+0x0A: the next reply byte, or the last byte read again when none is waiting.
//   Read status base+0x0E: bit 7 set while a reply byte waits; reading it acknowledges the 8-bit
//   interrupt. Write status base+0x0C: bit 7 set while busy (kWriteBusy after each byte, during
//   reset, and throughout a high-speed transfer, when the DSP ignores what is written). Replies
//   become readable when the busy time of the command's last byte has passed. Unused status bits
//   read as 1.
// - DSP commands, from a table per model of the commands its DSP has and their parameter counts;
//   a byte that is not a command of the fitted model is ignored and takes no parameters:
//     0x14 len  8-bit single-cycle output          0x1C      8-bit auto-init output (0x48 size)
//     0x40 tc   time constant: 1 byte per (256 - tc) us, i.e. 1000000 div (256 - tc) Hz
//     0x48 len  block size for 0x1C, 0x90, 0x91    0x90/0x91 high-speed auto-init / single-cycle
//     0xC0..0xC7 mode len   (16) 8-bit output, bit 2 auto-init; mode bit 5 stereo, bit 4 signed
//     0x45      (16) continue auto-init: a running transfer goes on in auto-init after its block
//     0xD0 pause DMA output, 0xD4 continue it, 0xDA end auto-init after this block
//     0xD1/0xD3 speaker on/off (plain and Pro; the 16's output is always on), 0xD8 speaker status
//     0xE0 b reply ~b, 0xE1 version (major, minor), 0xE4 b / 0xE8 write / read test register
// - Output: one byte per sample period from the DMA channel, through Dma8237::transferToDevice.
//   Mono and the Pro's stereo take bytes at the time-constant rate (the Pro plays them as
//   interleaved left, right frames at half that rate); the 16 in stereo plays frames at the
//   time-constant rate and so takes bytes at twice it. The first byte is requested when the
//   command's last byte arrives. When the controller cannot serve a request (channel masked,
//   count run out) the DSP waits, and goes on when the channel becomes serviceable, the waiting
//   byte taken at that moment. The block's interrupt is raised at the tick its last byte is
//   taken; single-cycle output then stops, auto-init output starts the next block at once.
//   The interrupt line stays asserted until acknowledged; a block end while it is asserted
//   makes no new edge. Lines 0..7 reach the machine's 8259 (line 2 directly, as on a machine with
//   one controller); higher lines are asserted and acknowledged but reach nothing.
// - What the card takes goes to the host unchanged as it is taken, with the channel count and the
//   output rate in whole Hz (the DSP's own rate is exactly 1000000 / (256 - tc)). Stereo goes in
//   whole frames: a lone left byte waits for its partner, across blocks as on the Pro, and is
//   dropped only when stereo output ends or the stereo flip-flop restarts. The host gets the bytes
//   whether or not the speaker is on; outputGain() says what is heard.
// - Mixer (base+4 index, base+5 data), Pro: 0x00 reset, 0x04 voice, 0x0A mic, 0x0C input and
//   filter, 0x0E bit 1 stereo / bit 5 output filter off, 0x22 master, 0x26 FM, 0x28 CD, 0x2E line;
//   volumes are 3 bits per side (left 7..5, right 3..1), bits 4 and 0 read as 1. Writing 0x0E or
//   resetting the mixer restarts the stereo flip-flop with the left channel. The CT1345 has no
//   register 0x02: a write there is ignored.
//   16: 0x30..0x3A volumes (5 bits in 7..3), 0x3B..0x43 switches and gains, 0x44..0x47 treble and
//   bass (4 bits in 7..4), the Pro's volume registers mapped onto them, 0x80 interrupt and 0x81 DMA
//   setting (read only), 0x82 interrupt status. Stored bits read back; unused bits read 0.
//   Registers a chip does not have read 0x0A. Master and voice volumes (and the speaker) form
//   outputGain(); the other registers are kept but change nothing heard.
// Not emulated: FM synthesis (base+0..3, base+8..9 read 0xFF), direct DAC (0x10), ADPCM, input,
// 16-bit DMA, 0x41/0x42 sample rates, MIDI, the ASP, the 16's treble, bass and output gain, the
// output filters, rate limits of each model, and the DSP losing a byte written while busy.
//
//   base+0x04 w mixer index (r: read back)   base+0x05 r/w mixer data
//   base+0x06 w DSP reset                    base+0x0A r DSP read data
//   base+0x0C w DSP command/data, r write status   base+0x0E r read status, 8-bit interrupt ack
//   base+0x0F r (16) 16-bit interrupt ack
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.hpp"
#include "platform/machine.hpp"
#include "platform/port_bus.hpp"

namespace pc {

class Dma8237;

class SoundBlaster : public IoDevice {
 public:
  static constexpr Tick kResetDelay = 50 * kMicrosecond;  // DSP start-up after the reset pulse
  static constexpr Tick kWriteBusy = 5 * kMicrosecond;    // DSP busy after each byte written
  // The DSP puts its next reply byte into the data latch this long after the last one was read;
  // until then a read gives the old byte again, as the latch on the card does.
  static constexpr Tick kReplyGap = 1500;

  struct Config {
    CardConfig card;  // model other than none
    EventQueue* events = nullptr;
    std::function<Tick()> now;
    Dma8237* dma = nullptr;
    std::function<void(int line)> raiseIrq;  // an 8259 line 0..7
    std::function<void(int line)> lowerIrq;
    // 8-bit unsigned samples as taken, interleaved left, right when stereo; rate in Hz.
    std::function<void(const std::uint8_t* samples, std::size_t bytes, int channels, int rate)> onAudio;
    Tick fetchInterval = 2 * kMillisecond;  // bytes are taken from DMA in runs at most this long
  };

  struct Gain {
    float left = 1.0f, right = 1.0f;  // 1.0 = full scale
  };
  struct DspVersion {
    std::uint8_t major, minor;
  };
  // The commands a model's DSP runs and the parameter bytes that follow each.
  struct CommandTable {
    std::array<bool, 256> runs{};
    std::array<std::uint8_t, 256> parameters{};
  };
  static const CommandTable& CommandsOf(CardModel model);

  explicit SoundBlaster(Config config);
  ~SoundBlaster() override;
  SoundBlaster(const SoundBlaster&) = delete;
  SoundBlaster& operator=(const SoundBlaster&) = delete;

  // Power-on state: DSP ready with nothing to read, no output, mixer at its defaults.
  void reset();

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  // Hands onAudio every byte taken from memory up to now, as the next access to the card would.
  void deliverUpToNow();

  // What the mixer chip and the speaker switch make of the card's output now, per side.
  // 1.0 without a mixer; 0 while the speaker of a plain or Pro card is off.
  Gain outputGain() const;

  CardModel model() const { return config_.card.model; }
  DspVersion dspVersion() const;
  bool speakerOn() const { return speakerOn_; }
  std::uint8_t timeConstant() const { return timeConstant_; }
  // Whether the card asserts its 8-bit interrupt line (raised, not yet acknowledged).
  bool irqAsserted() const { return irqAsserted_; }
  // Whether a DMA output transfer is running, paused or waiting for the controller.
  bool transferActive() const { return xfer_.active; }
  bool stereoOutput() const;
  // The value a read of mixer register `index` gives, without touching the index port.
  std::uint8_t mixerRegister(std::uint8_t index) const;

 private:
  enum class DspState : std::uint8_t { ready, inReset, starting };
  struct Transfer {
    bool active = false;
    bool autoInit = false;
    bool highSpeed = false;
    bool stereo16 = false;  // the 16's stereo mode byte
    bool signedData = false;
    bool paused = false;     // 0xD0
    bool waiting = false;    // the controller did not serve the last request
    std::uint32_t left = 0;  // bytes left in this block
    std::uint32_t blockLength = 0;
    Tick nextDue = 0;  // when the DSP wants its next byte
  };

  // Now on the sample timeline: the clock, or the tick of the last byte taken when an event
  // has run ahead of the clock.
  Tick time() const;
  void settle(Tick t);
  void enterReset();
  void writeDsp(Tick t, std::uint8_t value);
  void execute(Tick t);
  void reply(std::initializer_list<std::uint8_t> bytes);
  bool replyWaiting(Tick t) const;

  void startTransfer(Tick t, std::uint32_t length, bool autoInit, bool highSpeed, bool stereo16, bool signedData);
  void stopTransfer();
  void catchUpTo(Tick t);
  void scheduleFetch();
  void onServiceable();
  void endOfBlock();
  Tick bytePeriod() const;
  int outputRate() const;
  void deliver(std::uint8_t* bytes, std::size_t n);
  void raiseInterrupt();
  void acknowledgeInterrupt();

  void resetMixer();
  void writeMixer(std::uint8_t index, std::uint8_t value);

  Config config_;
  bool irqConnected_ = false;
  bool dmaConnected_ = false;
  const CommandTable* commands_ = nullptr;

  // DSP
  DspState dsp_ = DspState::ready;
  Tick resetDoneAt_ = 0;
  Tick busyUntil_ = 0;
  Tick cursor_ = 0;  // the card has taken every byte due up to here
  std::uint8_t command_ = 0;
  std::uint8_t paramsNeeded_ = 0, paramsHave_ = 0;
  bool collecting_ = false;
  std::array<std::uint8_t, 4> params_{};
  std::vector<std::uint8_t> replies_;
  std::size_t replyHead_ = 0;
  Tick repliesVisibleAt_ = 0;
  std::uint8_t dataLatch_ = 0;
  std::uint8_t timeConstant_ = 0;
  std::uint32_t blockSize_ = 0;  // set by 0x48; 0 = never set
  std::uint8_t testRegister_ = 0;
  bool speakerOn_ = false;
  bool irqAsserted_ = false;

  // Output
  Transfer xfer_;
  EventQueue::Handle fetchEvent_ = 0;
  Tick fetchAt_ = 0;
  std::array<std::uint8_t, 4096> fetched_{};
  std::vector<std::uint8_t> frames_;
  bool halfFrame_ = false;  // a left byte waits for its right partner
  std::uint8_t halfFrameByte_ = 0;

  // Mixer
  std::uint8_t mixerIndex_ = 0;
  std::array<std::uint8_t, 256> mixer_{};
};

}  // namespace pc
