/*
 * Models the card lazily instead of sample by sample. Port accesses, the DMA hooks and one
 * scheduled event call catchUpTo, which takes the bytes due by then from the DMA channel, passes
 * them through deliver to the host and ends blocks with an interrupt. DSP writes gather in
 * writeDsp until a command is complete; execute then starts, pauses or alters the transfer in
 * xfer_, or queues a reply. Whatever changes xfer_ must be followed by scheduleFetch, which both
 * port handlers call last, so that the event matches the new state.
 */
#include "platform/sound_blaster.hpp"

#include <algorithm>
#include <cmath>

#include "platform/dma8237.hpp"

namespace pc {

namespace {

// Port offsets from the base.
constexpr std::uint16_t kMixerIndex = 0x04, kMixerData = 0x05, kReset = 0x06, kReadData = 0x0A;
constexpr std::uint16_t kWriteData = 0x0C, kReadStatus = 0x0E, kAck16 = 0x0F;

constexpr std::uint8_t kPowerOnTimeConstant = 131;  // 8000 Hz
constexpr std::uint8_t kUnimplementedRegister = 0x0A;

// The commands each DSP generation runs, from Creative's command table (2.01 for the plain card,
// 3.02 for the Pro, 4.05 for the 16), and the parameter bytes that follow each. A byte that is
// not a command of the fitted DSP is ignored and takes no parameters, so what follows it is read
// as commands again: the 16's 0xB0..0xCF do nothing on the older cards.
constexpr SoundBlaster::CommandTable CommandsOfDsp(int major) {
  // Entries left untouched stay false with 0 parameters, which is how an unknown byte gets ignored
  // without swallowing the bytes after it. No count may exceed the 4 bytes of params_; the largest
  // here is 3.
  SoundBlaster::CommandTable t{};
  auto add = [&t](std::initializer_list<int> commands, std::uint8_t parameters) {
    for (int c : commands) {
      t.runs[c] = true;
      t.parameters[c] = parameters;
    }
  };
  // Every DSP; then 2.00 and later: auto-init, the block size, speaker status, the end of
  // auto-init; then 2.01 and later: high speed, which the 16 keeps for programs made for the Pro.
  add({0x10, 0x38, 0x40}, 1);
  add({0x14, 0x16, 0x17, 0x24, 0x74, 0x75, 0x76, 0x77, 0x80}, 2);
  add({0x20, 0x30, 0x31, 0xD0, 0xD1, 0xD3, 0xD4, 0xE1}, 0);
  add({0x1C, 0x1F, 0x2C, 0x34, 0x35, 0x36, 0x37, 0x7D, 0x7F, 0xD8, 0xDA}, 0);
  add({0x48}, 2);
  add({0x90, 0x91, 0x98, 0x99}, 0);
  // The test and identification commands of the firmware.
  add({0xE0, 0xE2, 0xE4}, 1);
  add({0xE8}, 0);
  if (major == 3) add({0xA0, 0xA8}, 0);  // mono and stereo input
  if (major == 4) {
    add({0x41, 0x42}, 2);
    add({0x45, 0x47, 0xD5, 0xD6, 0xD9}, 0);
    for (int c = 0xB0; c <= 0xCF; ++c) add({c}, 3);
  }
  return t;
}
constexpr auto kCommandsDsp2 = CommandsOfDsp(2);
constexpr auto kCommandsDsp3 = CommandsOfDsp(3);
constexpr auto kCommandsDsp4 = CommandsOfDsp(4);

// A mixer register: which bits store, which read as 1, and the value a mixer reset gives.
struct MixerReg {
  bool exists = false;
  std::uint8_t mask = 0, ones = 0, reset = 0;
};

constexpr std::array<MixerReg, 256> ProRegisters() {
  std::array<MixerReg, 256> r{};
  r[0x04] = {true, 0xEE, 0x11, 0x88};  // voice, level 4 of 7 each side
  r[0x0A] = {true, 0x06, 0x00, 0x00};  // mic
  r[0x0C] = {true, 0x2E, 0x11, 0x00};  // input source and filter
  r[0x0E] = {true, 0x22, 0x11, 0x00};  // stereo switch, output filter
  r[0x22] = {true, 0xEE, 0x11, 0x88};  // master
  r[0x26] = {true, 0xEE, 0x11, 0x88};  // FM
  r[0x28] = {true, 0xEE, 0x11, 0x00};  // CD
  r[0x2E] = {true, 0xEE, 0x11, 0x00};  // line
  return r;
}

constexpr std::array<MixerReg, 256> Sb16Registers() {
  std::array<MixerReg, 256> r{};
  for (int i = 0x30; i <= 0x35; ++i) r[i] = {true, 0xF8, 0, 0xC0};  // master, voice, MIDI: 24 of 31
  for (int i = 0x36; i <= 0x3A; ++i) r[i] = {true, 0xF8, 0, 0x00};  // CD, line, mic
  r[0x3B] = {true, 0xC0, 0, 0x00};                                  // PC speaker
  r[0x3C] = {true, 0x1F, 0, 0x1F};                                  // output switches
  r[0x3D] = {true, 0x7F, 0, 0x15};                                  // input switches left
  r[0x3E] = {true, 0x7F, 0, 0x0B};                                  // input switches right
  for (int i = 0x3F; i <= 0x42; ++i) r[i] = {true, 0xC0, 0, 0x00};  // input and output gain
  r[0x43] = {true, 0x01, 0, 0x00};                                  // mic AGC
  for (int i = 0x44; i <= 0x47; ++i) r[i] = {true, 0xF0, 0, 0x80};  // treble, bass: 0 dB
  return r;
}

constexpr auto kProRegisters = ProRegisters();
constexpr auto kSb16Registers = Sb16Registers();

// The Pro's register of each 16 volume pair (left register; right is left + 1).
struct CompatPair {
  std::uint8_t proRegister, left;
};
constexpr std::array<CompatPair, 5> kSb16CompatPairs = {
    {{0x04, 0x32}, {0x22, 0x30}, {0x26, 0x34}, {0x28, 0x36}, {0x2E, 0x38}}};

// CT1345: 3-bit levels from -46 dB (0) to 0 dB (7), about 4 dB apart; level 4 is -11 dB.
float ProLevelGain(int level) {
  // Level 0 leaves the line: the formula would give about -25.7 dB, not -46. Level 4 gives -3 * 11
  // / 3 = -11 dB, a factor of about 0.28.
  const float db = level == 0 ? -46.0f : -(7 - level) * 11.0f / 3.0f;
  return std::pow(10.0f, db / 20.0f);
}

// CT1745: 5-bit levels from -62 dB (0) to 0 dB (31) in 2 dB steps.
float Sb16LevelGain(int level) { return std::pow(10.0f, -(31 - level) * 2.0f / 20.0f); }

}  // namespace

// Connects the DMA hooks before the reset. They capture this, so the card can be neither copied
// nor moved, and the destructor replaces them with empty ones.
SoundBlaster::SoundBlaster(Config config) : config_(std::move(config)) {
  const CardConfig& card = config_.card;
  irqConnected_ = card.irq <= 7;
  dmaConnected_ = card.dma < Dma8237::kChannels && config_.dma != nullptr;
  commands_ = &CommandsOf(card.model);
  // Room for a full fetch plus one left byte carried over from the run before, so deliver never
  // reallocates.
  frames_.reserve(fetched_.size() + 1);
  if (dmaConnected_) {
    config_.dma->connect(card.dma, Dma8237::DeviceHooks{[this] { catchUpTo(time()); }, [this] { onServiceable(); }});
  }
  reset();
}

SoundBlaster::~SoundBlaster() {
  if (fetchEvent_) config_.events->cancel(fetchEvent_);
  if (dmaConnected_) config_.dma->connect(config_.card.dma, {});
}

// The event is cancelled before its handle is cleared, since a stale wake-up would act on the new
// state. Both the sample timeline and the DSP start again from the current clock.
void SoundBlaster::reset() {
  if (fetchEvent_) config_.events->cancel(fetchEvent_);
  fetchEvent_ = 0;
  xfer_ = {};
  if (dmaConnected_) config_.dma->setRequest(config_.card.dma, false);
  dsp_ = DspState::ready;
  resetDoneAt_ = 0;
  cursor_ = config_.now();
  busyUntil_ = 0;
  command_ = 0;
  paramsNeeded_ = paramsHave_ = 0;
  collecting_ = false;
  params_ = {};
  replies_.clear();
  replyHead_ = 0;
  repliesVisibleAt_ = 0;
  dataLatch_ = 0;
  timeConstant_ = kPowerOnTimeConstant;
  blockSize_ = 0;
  testRegister_ = 0;
  // The 16 ignores the speaker commands, so the value given here and in enterReset is the one it
  // keeps.
  speakerOn_ = model() == CardModel::sb16;
  irqAsserted_ = false;
  fetchAt_ = 0;
  fetched_ = {};
  frames_.clear();
  halfFrame_ = false;
  halfFrameByte_ = 0;
  mixerIndex_ = 0;
  resetMixer();
}

const SoundBlaster::CommandTable& SoundBlaster::CommandsOf(CardModel model) {
  switch (model) {
    case CardModel::sb: return kCommandsDsp2;
    case CardModel::pro: return kCommandsDsp3;
    default: return kCommandsDsp4;
  }
}

SoundBlaster::DspVersion SoundBlaster::dspVersion() const {
  switch (model()) {
    case CardModel::sb: return {2, 1};
    case CardModel::pro: return {3, 2};
    default: return {4, 5};
  }
}

Tick SoundBlaster::time() const { return std::max(config_.now(), cursor_); }

// ---- DSP ----

void SoundBlaster::settle(Tick t) {
  // The end of a DSP reset has no event of its own: the first port access at or after resetDoneAt_
  // completes it. reply would tie the 0xAA to busyUntil_, so its visible time is then set to the
  // moment the start-up ended.
  if (dsp_ == DspState::starting && t >= resetDoneAt_) {
    dsp_ = DspState::ready;
    reply({0xAA});
    repliesVisibleAt_ = resetDoneAt_;
  }
}

// Unlike reset, this leaves the mixer, the test register and the data latch as they are. Stopping
// the transfer also cancels the wake-up and withdraws a pending DMA request.
void SoundBlaster::enterReset() {
  stopTransfer();
  acknowledgeInterrupt();
  dsp_ = DspState::inReset;
  collecting_ = false;
  replies_.clear();
  replyHead_ = 0;
  timeConstant_ = kPowerOnTimeConstant;
  blockSize_ = 0;
  speakerOn_ = model() == CardModel::sb16;
  halfFrame_ = false;
}

bool SoundBlaster::replyWaiting(Tick t) const { return replyHead_ < replies_.size() && t >= repliesVisibleAt_; }

void SoundBlaster::reply(std::initializer_list<std::uint8_t> bytes) {
  // A new reply replaces the old one, so bytes of an earlier reply not yet read are lost.
  replies_.assign(bytes);
  replyHead_ = 0;
  repliesVisibleAt_ = busyUntil_;
}

void SoundBlaster::writeDsp(Tick t, std::uint8_t value) {
  // A high-speed transfer leaves the DSP deaf until its block ends.
  if (dsp_ != DspState::ready || (xfer_.active && xfer_.highSpeed)) return;
  // Busy time runs on the polling clock t, while execute gets time(), which may be ahead of it
  // when an event has already taken later bytes.
  busyUntil_ = t + kWriteBusy;
  if (!collecting_) {
    command_ = value;
    paramsNeeded_ = commands_->parameters[value];
    paramsHave_ = 0;
    // Unknown bytes also come here, as their count is 0, and execute then drops them.
    if (paramsNeeded_ == 0) {
      execute(time());
    } else {
      collecting_ = true;
    }
    return;
  }
  params_[paramsHave_++] = value;
  if (paramsHave_ == paramsNeeded_) {
    collecting_ = false;
    execute(time());
  }
}

void SoundBlaster::execute(Tick t) {
  if (!commands_->runs[command_]) return;
  const bool dsp4 = model() == CardModel::sb16;
  // The count arrives as length minus one, low byte first: 0xFF, 0x07 gives 1 + 255 + 7 * 256 =
  // 2048 bytes. Commands without such a pair compute it from leftover parameters and do not use
  // it.
  const std::uint32_t length = 1u + params_[0] + (std::uint32_t{params_[1]} << 8);
  switch (command_) {
    case 0x14: startTransfer(t, length, false, false, false, false); break;
    case 0x1C: startTransfer(t, blockSize_, true, false, false, false); break;
    case 0x40: timeConstant_ = params_[0]; break;
    case 0x45:
      // Only the flag changes; endOfBlock looks at it when the current block runs out, so the
      // switch never cuts a block short. 0xDA works the same way in the other direction.
      if (xfer_.active) xfer_.autoInit = true;
      break;
    case 0x48: blockSize_ = length; break;
    case 0x90: startTransfer(t, blockSize_, true, true, false, false); break;
    case 0x91: startTransfer(t, blockSize_, false, true, false, false); break;
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC4:
    case 0xC5:
    case 0xC6:
    case 0xC7: {
      // The mode byte comes first here, so the count sits one place later than in the other
      // commands.
      const std::uint32_t n = 1u + params_[1] + (std::uint32_t{params_[2]} << 8);
      startTransfer(t, n, (command_ & 0x04) != 0, false, (params_[0] & 0x20) != 0, (params_[0] & 0x10) != 0);
      break;
    }
    case 0xD0:
      if (xfer_.active) {
        xfer_.paused = true;
        // The waiting flag goes together with the request. A channel that becomes serviceable
        // during the pause then starts nothing, and 0xD4 asks for the byte anew.
        xfer_.waiting = false;
        if (dmaConnected_) config_.dma->setRequest(config_.card.dma, false);
      }
      break;
    case 0xD4:
      if (xfer_.active && xfer_.paused) {
        xfer_.paused = false;
        // Moves the due time up to now, otherwise the whole length of the pause would be fetched
        // at once as overdue bytes.
        xfer_.nextDue = std::max(xfer_.nextDue, t);
        catchUpTo(t);
      }
      break;
    case 0xD1:
      if (!dsp4) speakerOn_ = true;
      break;
    case 0xD3:
      if (!dsp4) speakerOn_ = false;
      break;
    case 0xD8: reply({static_cast<std::uint8_t>(speakerOn_ ? 0xFF : 0x00)}); break;
    case 0xDA:
      if (xfer_.active) xfer_.autoInit = false;
      break;
    case 0xE0: reply({static_cast<std::uint8_t>(~params_[0])}); break;
    case 0xE1: {
      const DspVersion v = dspVersion();
      reply({v.major, v.minor});
      break;
    }
    case 0xE4: testRegister_ = params_[0]; break;
    case 0xE8: reply({testRegister_}); break;
    default: break;  // not emulated; its parameters have been taken
  }
}

// ---- output ----

bool SoundBlaster::stereoOutput() const {
  switch (model()) {
    case CardModel::pro: return (mixer_[0x0E] & 0x02) != 0;
    case CardModel::sb16: return xfer_.stereo16;
    default: return false;
  }
}

Tick SoundBlaster::bytePeriod() const {
  // With time constant 131 a byte lasts 256 - 131 = 125 microseconds. The constant is 8 bits wide,
  // so the period is at least one microsecond and the divisions by it are never by 0.
  const Tick period = Tick{256 - timeConstant_} * kMicrosecond;
  return model() == CardModel::sb16 && xfer_.stereo16 ? period / 2 : period;
}

int SoundBlaster::outputRate() const {
  const int rate = 1000000 / (256 - timeConstant_);
  // On the Pro two bytes make a frame at an unchanged byte rate: constant 211 gives 1000000 / 45 =
  // 22222 bytes a second, hence 11111 Hz in stereo. The 16 halves bytePeriod instead, so its frame
  // rate stays undivided.
  return model() == CardModel::pro && stereoOutput() ? rate / 2 : rate;
}

void SoundBlaster::startTransfer(Tick t, std::uint32_t length, bool autoInit, bool highSpeed, bool stereo16,
                                 bool signedData) {
  // The running transfer ends even if the new one is then refused for its zero length.
  stopTransfer();
  if (length == 0) return;  // 0x1C, 0x90 or 0x91 before any block size
  xfer_.active = true;
  xfer_.autoInit = autoInit;
  xfer_.highSpeed = highSpeed;
  xfer_.stereo16 = stereo16;
  xfer_.signedData = signedData;
  xfer_.left = xfer_.blockLength = length;
  xfer_.nextDue = t;
  if (model() == CardModel::sb16) halfFrame_ = false;  // each command starts on the left
  catchUpTo(t);
}

void SoundBlaster::stopTransfer() {
  if (fetchEvent_) config_.events->cancel(fetchEvent_);
  fetchEvent_ = 0;
  // The request line is up only while waiting is set, so this must be read before xfer_ is
  // cleared.
  if (xfer_.waiting && dmaConnected_) config_.dma->setRequest(config_.card.dma, false);
  xfer_ = {};
}

// Takes the bytes due up to and including t, in runs that stop at a block end or a full buffer.
// The loop goes on across auto-init blocks, so a late call can pass several block ends;
// scheduleFetch keeps calls from coming that late.
void SoundBlaster::catchUpTo(Tick t) {
  cursor_ = std::max(cursor_, t);
  while (xfer_.active && !xfer_.paused && !xfer_.waiting && xfer_.nextDue <= t) {
    const Tick period = bytePeriod();
    // The byte due at nextDue itself adds the 1. With a 125 microsecond period and t 1000
    // microseconds past nextDue, 1000 / 125 + 1 = 9 bytes are due, and nextDue moves on by 1125.
    const std::uint64_t due = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>((t - xfer_.nextDue) / period) + 1, xfer_.left, fetched_.size()});
    const std::size_t got = dmaConnected_ ? config_.dma->transferToDevice(config_.card.dma, fetched_.data(), due) : 0;
    xfer_.nextDue += static_cast<Tick>(got) * period;
    xfer_.left -= static_cast<std::uint32_t>(got);
    // Must come before endOfBlock, which may clear the stereo and signed flags that deliver reads.
    deliver(fetched_.data(), got);
    if (got < due) {
      // The request stays up until the controller can serve it.
      xfer_.waiting = true;
      if (dmaConnected_) config_.dma->setRequest(config_.card.dma, true);
      break;
    }
    if (xfer_.left == 0) endOfBlock();
  }
}

void SoundBlaster::deliverUpToNow() {
  catchUpTo(time());
  scheduleFetch();
}

void SoundBlaster::endOfBlock() {
  raiseInterrupt();
  if (xfer_.autoInit) {
    // nextDue is left alone: it already points one period past the last byte, so the next block
    // follows without a gap or drift.
    xfer_.left = xfer_.blockLength;
  } else {
    stopTransfer();
  }
}

void SoundBlaster::onServiceable() {
  if (!xfer_.active || !xfer_.waiting || xfer_.paused) return;
  const Tick t = time();
  // catchUpTo does nothing while waiting is set, so it is cleared first. If the channel runs dry
  // again, catchUpTo sets the flag and raises the request once more.
  xfer_.waiting = false;
  config_.dma->setRequest(config_.card.dma, false);
  // The stall is not made up: the waiting byte counts as due now and later ones follow at the
  // normal period.
  xfer_.nextDue = std::max(xfer_.nextDue, t);
  catchUpTo(t);
  scheduleFetch();
}

void SoundBlaster::scheduleFetch() {
  if (!xfer_.active || xfer_.paused || xfer_.waiting) {
    if (fetchEvent_) config_.events->cancel(fetchEvent_);
    fetchEvent_ = 0;
    return;
  }
  // Wake at the block's last byte, or earlier to keep the host fed in short runs.
  const Tick blockEnd = xfer_.nextDue + static_cast<Tick>(xfer_.left - 1) * bytePeriod();
  const Tick when = std::min(blockEnd, xfer_.nextDue + config_.fetchInterval);
  // Polling the ports comes here on each access; an event already set for the same tick is kept.
  if (fetchEvent_ && fetchAt_ == when) return;
  if (fetchEvent_) config_.events->cancel(fetchEvent_);
  fetchAt_ = when;
  fetchEvent_ = config_.events->schedule(when, [this, when] {
    // The handle is spent once the event runs, so it is cleared before anything below could try to
    // cancel it.
    fetchEvent_ = 0;
    catchUpTo(when);
    scheduleFetch();
  });
}

void SoundBlaster::deliver(std::uint8_t* bytes, std::size_t n) {
  if (n == 0 || !config_.onAudio) return;
  // Flipping the top bit turns signed samples into the unsigned form the host expects: 0x00,
  // silence, becomes 0x80. This happens before a left byte is put aside, so a carried byte is
  // already converted.
  if (xfer_.signedData)
    for (std::size_t i = 0; i < n; ++i) bytes[i] ^= 0x80;
  const int rate = outputRate();
  if (!stereoOutput()) {
    halfFrame_ = false;
    config_.onAudio(bytes, n, 1, rate);
    return;
  }
  if (!halfFrame_ && n % 2 == 0) {
    config_.onAudio(bytes, n, 2, rate);
    return;
  }
  // Joins the carried left byte to this run. Three bytes with one carried make two whole frames;
  // three without send one frame and carry the last byte.
  frames_.clear();
  if (halfFrame_) frames_.push_back(halfFrameByte_);
  frames_.insert(frames_.end(), bytes, bytes + n);
  halfFrame_ = frames_.size() % 2 != 0;
  if (halfFrame_) {
    halfFrameByte_ = frames_.back();
    frames_.pop_back();
  }
  if (!frames_.empty()) config_.onAudio(frames_.data(), frames_.size(), 2, rate);
}

void SoundBlaster::raiseInterrupt() {
  if (irqAsserted_) return;  // the line is still up: no new edge
  // Set even when the line reaches nothing, so that mixer register 0x82 and the acknowledge work
  // for higher lines too.
  irqAsserted_ = true;
  if (irqConnected_ && config_.raiseIrq) config_.raiseIrq(config_.card.irq);
}

void SoundBlaster::acknowledgeInterrupt() {
  if (!irqAsserted_) return;
  irqAsserted_ = false;
  if (irqConnected_ && config_.lowerIrq) config_.lowerIrq(config_.card.irq);
}

// ---- mixer ----

void SoundBlaster::resetMixer() {
  // Registers the chip lacks, and the whole array on the plain card, end up 0.
  mixer_.fill(0);
  const auto* regs = model() == CardModel::pro    ? &kProRegisters
                     : model() == CardModel::sb16 ? &kSb16Registers
                                                  : nullptr;
  if (regs)
    for (std::size_t i = 0; i < regs->size(); ++i) mixer_[i] = (*regs)[i].reset;
  halfFrame_ = false;
}

std::uint8_t SoundBlaster::mixerRegister(std::uint8_t index) const {
  if (model() == CardModel::pro) {
    const MixerReg& r = kProRegisters[index];
    // The fixed bits are added on reading and not stored: a reset volume is held as 0x88 and reads
    // 0x99.
    return r.exists ? static_cast<std::uint8_t>((mixer_[index] & r.mask) | r.ones) : kUnimplementedRegister;
  }
  if (model() != CardModel::sb16) return 0xFF;
  // A Pro volume is rebuilt from the top 4 bits of each side, so 0xC0 in both registers reads
  // 0xCC. This comes before the table lookup, which has no entry for these indexes.
  for (const CompatPair& p : kSb16CompatPairs)
    if (index == p.proRegister) return static_cast<std::uint8_t>((mixer_[p.left] & 0xF0) | (mixer_[p.left + 1] >> 4));
  switch (index) {
    case 0x0A: return mixer_[0x3A] >> 5;
    case 0x80: {
      const int irq = config_.card.irq;
      // One bit per selectable line; other lines read as none selected.
      return irq == 2 ? 0x01 : irq == 5 ? 0x02 : irq == 7 ? 0x04 : irq == 10 ? 0x08 : 0x00;
    }
    case 0x81: return config_.card.dma < 4 ? static_cast<std::uint8_t>(1u << config_.card.dma) : 0x00;
    case 0x82: return irqAsserted_ ? 0x01 : 0x00;
    default: break;
  }
  const MixerReg& r = kSb16Registers[index];
  return r.exists ? static_cast<std::uint8_t>(mixer_[index] & r.mask) : kUnimplementedRegister;
}

void SoundBlaster::writeMixer(std::uint8_t index, std::uint8_t value) {
  if (index == 0x00) {
    resetMixer();
    return;
  }
  if (model() == CardModel::pro) {
    const MixerReg& r = kProRegisters[index];
    if (!r.exists) return;
    mixer_[index] = value & r.mask;
    if (index == 0x0E) halfFrame_ = false;  // the stereo flip-flop starts on the left again
    return;
  }
  // 16: a Pro volume's 4-bit sides land in the 5-bit registers (n -> 2n + 1).
  auto fiveBit = [](int nibble) { return static_cast<std::uint8_t>(((nibble << 1) | 1) << 3); };
  for (const CompatPair& p : kSb16CompatPairs)
    if (index == p.proRegister) {
      mixer_[p.left] = fiveBit(value >> 4);
      mixer_[p.left + 1] = fiveBit(value & 0x0F);
      return;
    }
  if (index == 0x0A) {
    // The 3-bit mic level is widened in the same manner: 5 becomes level 23, stored as 0xB8, and
    // shifting that right by 5 gives 5 again.
    mixer_[0x3A] = static_cast<std::uint8_t>((((value & 7) << 2) | 3) << 3);
    return;
  }
  const MixerReg& r = kSb16Registers[index];
  if (r.exists) mixer_[index] = value & r.mask;
}

// Master and voice are in series, so their factors multiply. After a reset the Pro has -11 dB
// twice, about 0.08 in all, and the 16 has -14 dB twice, about 0.04.
SoundBlaster::Gain SoundBlaster::outputGain() const {
  if (!speakerOn_) return {0.0f, 0.0f};
  switch (model()) {
    case CardModel::pro:
      return {ProLevelGain(mixer_[0x22] >> 5) * ProLevelGain(mixer_[0x04] >> 5),
              ProLevelGain((mixer_[0x22] >> 1) & 7) * ProLevelGain((mixer_[0x04] >> 1) & 7)};
    case CardModel::sb16:
      return {Sb16LevelGain(mixer_[0x30] >> 3) * Sb16LevelGain(mixer_[0x32] >> 3),
              Sb16LevelGain(mixer_[0x31] >> 3) * Sb16LevelGain(mixer_[0x33] >> 3)};
    default: return {};
  }
}

// ---- ports ----

// The DSP's handshakes (reset, busy, replies) run on the clock the program polls with; the
// sample timeline never runs backwards, so it also counts from the last byte taken.
std::uint8_t SoundBlaster::readPort(std::uint16_t port) {
  const Tick t = config_.now();
  // Blocks that have ended by now must raise their interrupt before the status is read or
  // acknowledged below.
  catchUpTo(time());
  settle(t);
  const bool mixer = model() != CardModel::sb;
  std::uint8_t v = 0xFF;
  // The cast wraps a port below the base to a large offset, which matches no case and reads 0xFF.
  switch (static_cast<std::uint16_t>(port - config_.card.port)) {
    case kMixerIndex:
      if (mixer) v = mixerIndex_;
      break;
    case kMixerData:
      if (mixer) v = mixerRegister(mixerIndex_);
      break;
    case kReadData:
      if (replyWaiting(t)) {
        // Moves one byte into the latch and hides the rest for kReplyGap. After 0xE1 on a Pro the
        // first read gives 3, and reads within the gap give 3 again before the 2 appears.
        dataLatch_ = replies_[replyHead_++];
        repliesVisibleAt_ = t + kReplyGap;
      }
      v = dataLatch_;
      break;
    case kWriteData: {
      const bool busy = dsp_ != DspState::ready || t < busyUntil_ || (xfer_.active && xfer_.highSpeed);
      v = busy ? 0xFF : 0x7F;
      break;
    }
    case kReadStatus:
      v = replyWaiting(t) ? 0xFF : 0x7F;
      acknowledgeInterrupt();
      break;
    case kAck16: break;  // no 16-bit transfers, so nothing to acknowledge
    default: break;
  }
  scheduleFetch();
  return v;
}

void SoundBlaster::writePort(std::uint16_t port, std::uint8_t value) {
  const Tick t = config_.now();
  // Bytes already due are taken under the old time constant, stereo switch and transfer before the
  // write can change them.
  catchUpTo(time());
  settle(t);
  const bool mixer = model() != CardModel::sb;
  switch (static_cast<std::uint16_t>(port - config_.card.port)) {
    case kMixerIndex:
      if (mixer) mixerIndex_ = value;
      break;
    case kMixerData:
      if (mixer) writeMixer(mixerIndex_, value);
      break;
    case kReset:
      // Only the change from 1 to 0 starts the DSP: repeated 1s hold it in reset, and a 0 without
      // a 1 before it does nothing. A 1 during start-up goes back into reset, and the delay then
      // counts from the next 0.
      if (value & 1) {
        if (dsp_ != DspState::inReset) enterReset();
      } else if (dsp_ == DspState::inReset) {
        dsp_ = DspState::starting;
        resetDoneAt_ = t + kResetDelay;
      }
      break;
    case kWriteData: writeDsp(t, value); break;
    default: break;
  }
  scheduleFetch();
}

}  // namespace pc
