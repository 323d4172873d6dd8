// Card start-up, interrupt detection and shutdown.
#include "soundcard/card_setup.hpp"

#include "platform/dos.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/ports.hpp"
#include "player/mixer.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "soundcard/card_mixer.hpp"
#include "soundcard/card_state.hpp"
#include "soundcard/dma_blocks.hpp"
#include "soundcard/dsp.hpp"
#include "soundcard/silent_clock.hpp"

// InitSoundCard runs the whole start-up: port scan, line detection, test block, mixer probe, DSP
// version, then the lasting handler. Detection and playback share SoundIrqHandler, and
// CardDriver.detecting decides whether an interrupt is only noted or starts the next block.
// CardDriver also keeps the replaced vector and the mask bit, which ShutdownSoundCard needs to
// undo the installation. Both the detection and test blocks are played from MixBufferA, so that
// buffer must be allocated before start-up.
const std::array<std::uint8_t, 5> IrqCandidates = {2, 3, 5, 7, 16};

namespace {
constexpr std::uint8_t DetectTimeConstant = 211;  // 22222 Hz
constexpr std::uint16_t DetectBlockFrames = 1200;
// 1200 frames at 22222 Hz last about 54 ms, so the block ends, and its interrupt can arrive, well
// within this wait. The 2000 frames of the test block take 90 ms of their 100 ms.
constexpr std::uint32_t DetectWaitMs = 150;
constexpr std::uint16_t TestBlockFrames = 2000;
constexpr std::uint32_t TestBlockFillBytes = 3000;
constexpr std::uint32_t TestWaitMs = 100;

std::uint8_t VectorOf(std::uint8_t line) { return static_cast<std::uint8_t>(line + 8); }
std::uint8_t MaskBitOf(std::uint8_t line) { return static_cast<std::uint8_t>(1u << line); }  // 0 for 16
void Acknowledge() { pc::inb(static_cast<std::uint16_t>(SoundCard.basePort + DspStatusPort)); }
}  // namespace

bool IrqServable(std::uint8_t line) { return line >= 2 && line <= 7; }

void SoundIrqHandler() {
  if (CardDriver.detecting) {
    CardDriver.irqAnswered = true;  // the card is acknowledged once the line's test is over
  } else {
    Acknowledge();
    BlockFinished();
  }
  pc::outb(PicCommandPort, PicEndOfInterrupt);
}

void DetectIrq() {
  const std::uint8_t entryVectorNumber = VectorOf(SoundCard.irq);
  const pc::InterruptVector entryVector = pc::GetIntVec(entryVectorNumber);
  const std::uint8_t entryMask = pc::inb(PicMaskPort);

  pc::Fill(MixBufferA, DetectBlockFrames, 0x80);
  SetTimeConstant(DetectTimeConstant);
  DspWrite(DspSpeakerOff);
  CardDriver.detecting = true;
  for (const std::uint8_t line : IrqCandidates) {
    // The answer to one line's block is seen here, before the next candidate is stored, so
    // SoundCard.irq keeps the line that answered. If none answers, it ends as 16. A call that
    // starts with irqAnswered already set tries no line and leaves SoundCard.irq alone.
    if (CardDriver.irqAnswered) break;
    SoundCard.irq = line;
    CardDriver.savedIrqVector = pc::GetIntVec(VectorOf(line));
    pc::SetIntVec(VectorOf(line), pc::VectorFor(SoundIrqHandler));
    CardDriver.irqMaskBit = MaskBitOf(line);
    // The line is unmasked only after its vector points to the handler, so the card's interrupt
    // cannot reach the previous one.
    pc::outb(PicMaskPort, pc::inb(PicMaskPort) & static_cast<std::uint8_t>(~CardDriver.irqMaskBit));
    TimeConstant = DetectTimeConstant;
    SamplesPerBuffer = DetectBlockFrames;
    PlayBlock(MixBufferA, DetectBlockFrames);
    pc::Delay(DetectWaitMs);
    pc::SetIntVec(VectorOf(line), CardDriver.savedIrqVector);
    pc::outb(PicMaskPort, pc::inb(PicMaskPort) | CardDriver.irqMaskBit);
    Acknowledge();
    pc::outb(PicCommandPort, PicEndOfInterrupt);
  }
  CardDriver.detecting = false;
  DspWrite(DspSpeakerOn);
  pc::SetIntVec(entryVectorNumber, entryVector);
  // The loop leaves each tried line masked, even one that was open on entry; writing the entry
  // mask back undoes that.
  pc::outb(PicMaskPort, entryMask);
}

void PlayTestBlock() {
  pc::Fill(MixBufferA, TestBlockFillBytes, 0x7F);
  SamplesPerBuffer = TestBlockFrames;
  // Still set when this function returns; until it is cleared, the sound interrupt starts no
  // further block.
  PlaybackHalted = true;
  TimeConstant = DetectTimeConstant;
  PlayBlock(MixBufferA, TestBlockFrames);
  pc::Delay(TestWaitMs);
}

bool InitSoundCard() {
  CardDriver.cardOutput = false;
  // Settings no 8237 channel or handler can serve would index past the port tables or take
  // over a system line: the card is left alone as if it were not there.
  if (SoundCard.dmaChannel >= DmaChannelCount || (SoundCard.irqGiven && !IrqServable(SoundCard.irq))) {
    CardAbsent = true;
    return false;
  }
  if (!ScanPorts()) return false;
  CardDriver.cardOutput = true;  // the test blocks go to the card
  if (!SoundCard.irqGiven) DetectIrq();
  PlayTestBlock();
  // A second chance for a card that stayed silent in the first round: all candidates are tried
  // again. After a successful first round no further line is tested.
  if (!SoundCard.irqGiven) DetectIrq();
  if (ProbeMixer()) SoundCard.modelPro = true;
  ReadDspVersion();
  if (SoundCard.dspMajor >= 4) {
    SoundCard.model16 = true;
    // A 16 model also passes the mixer probe, so the Pro flag set above is taken back and the two
    // flags exclude each other.
    SoundCard.modelPro = false;
  }
  // Found but unheard: without an answering line (16) or on request, the blocks are timed only.
  const bool plays = !NoSoundRequest && IrqServable(SoundCard.irq);
  DspWrite(plays ? DspSpeakerOn : DspSpeakerOff);
  if (plays) {
    // Saved afresh, because detection used the same field for the vector of each line it tried.
    CardDriver.savedIrqVector = pc::GetIntVec(VectorOf(SoundCard.irq));
    pc::SetIntVec(VectorOf(SoundCard.irq), pc::VectorFor(SoundIrqHandler));
    CardDriver.irqMaskBit = MaskBitOf(SoundCard.irq);
    pc::outb(PicMaskPort, pc::inb(PicMaskPort) & static_cast<std::uint8_t>(~CardDriver.irqMaskBit));
    CardDriver.handlerInstalled = true;
  }
  CardDriver.cardOutput = plays;
  return true;
}

void ShutdownSoundCard() {
  if (!SoundCard.detected || CardAbsent) return;
  // A card that was found but not played has no handler installed, so its vector and mask stay
  // untouched; the speaker and DMA commands below are still sent.
  if (CardDriver.handlerInstalled) {
    pc::SetIntVec(VectorOf(SoundCard.irq), CardDriver.savedIrqVector);
    pc::outb(PicMaskPort, pc::inb(PicMaskPort) | CardDriver.irqMaskBit);
    CardDriver.handlerInstalled = false;
  }
  pc::outb(static_cast<std::uint16_t>(SoundCard.basePort + DspWritePort), DspSpeakerOff);  // no ready poll
  pc::outb(PicCommandPort, PicEndOfInterrupt);
  DspWrite(DspHaltDma);
}
