// DMA block output.
#include "soundcard/dma_blocks.hpp"

#include "platform/ports.hpp"
#include "player/mixer.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "soundcard/card_state.hpp"
#include "soundcard/dsp.hpp"
#include "soundcard/silent_clock.hpp"

const std::array<std::uint8_t, DmaChannelCount> DmaAddressPorts = {0x00, 0x02, 0x04, 0x06};
const std::array<std::uint8_t, DmaChannelCount> DmaCountPorts = {0x01, 0x03, 0x05, 0x07};
const std::array<std::uint8_t, DmaChannelCount> DmaPagePorts = {0x87, 0x83, 0x81, 0x82};

void SetTimeConstant(std::uint8_t timeConstant) {
  DspWrite(DspSetTimeConstant);
  DspWrite(timeConstant);
}

// Goes by way of the rate: 211 gives 1000000 / 45 = 22222 Hz, doubled 44444, then 1000000 / 44444
// = 22, so the result is 234.
std::uint8_t StereoTimeConstant(std::uint8_t timeConstant) {
  const std::uint32_t rate = 1000000u / (256u - timeConstant);
  const auto doubled = static_cast<std::uint16_t>(2 * rate);
  // 16 bits never wrap to 0 for these rates; the guard only keeps the division defined.
  if (doubled == 0) return timeConstant;
  return static_cast<std::uint8_t>(256 - 1000000u / doubled);
}

void PlayBlock(pc::FarPtr buffer, std::uint16_t frames) {
  if (!CardDriver.cardOutput) {
    StartSilentBlock(frames);
    return;
  }
  const std::uint8_t channel = SoundCard.dmaChannel;
  if (channel >= DmaChannelCount) return;  // refused at start-up; never index past the tables

  const std::uint32_t address = buffer.linear();
  SetTimeConstant(TimeConstant);
  std::uint16_t bytes = frames;
  if (StereoEnabled) bytes = static_cast<std::uint16_t>(2 * frames);
  if (!SoundCard.model16 && StereoEnabled) SetTimeConstant(StereoTimeConstant(TimeConstant));
  // The 8237 and the DSP both take the length less one, low byte first: 400 bytes go out as 399,
  // 8Fh then 01h. Zero frames would wrap to 65535.
  const auto count = static_cast<std::uint16_t>(bytes - 1);

  // Adding 4 sets the mask bit, so the channel cannot transfer while its registers are half
  // written.
  pc::outb(DmaMaskPort, static_cast<std::uint8_t>(channel + 4));
  // Resets the byte flip-flop, so the next write counts as a low byte.
  pc::outb(DmaFlipFlopPort, 0);
  pc::outb(DmaModePort, static_cast<std::uint8_t>(DmaModeSingleRead + channel));
  pc::outb(DmaAddressPorts[channel], address & 0xFF);
  pc::outb(DmaAddressPorts[channel], (address >> 8) & 0xFF);
  pc::outb(DmaCountPorts[channel], count & 0xFF);
  pc::outb(DmaCountPorts[channel], count >> 8);
  // The 8237 does not carry from its 16-bit address into the page, so a buffer must not cross a 64
  // KB boundary.
  pc::outb(DmaPagePorts[channel], (address >> 16) & 0xFF);

  if (SoundCard.model16) {
    if (bytes == CardDriver.lastBlockLength) {
      DspWrite(DspContinueAutoInit);
    } else {
      DspWrite(DspAutoInitOutput16);
      DspWrite(StereoEnabled ? 0x20 : 0x00);
      DspWrite(count & 0xFF);
      DspWrite(count >> 8);
      CardDriver.lastBlockLength = bytes;
    }
  } else if (StereoEnabled) {
    // The high-speed command carries no length, so the block size has to be set before it.
    DspWrite(DspSetBlockSize);
    DspWrite(count & 0xFF);
    DspWrite(count >> 8);
    DspWrite(DspHighSpeedOutput);
  } else {
    DspWrite(DspSingleCycleOutput);
    DspWrite(count & 0xFF);
    DspWrite(count >> 8);
  }
  // Without bit 2 the write unmasks the channel. It comes last, once controller and DSP both know
  // the block.
  pc::outb(DmaMaskPort, channel);
}

// Each block end starts the next block, so a halt breaks the chain until PlayBlock is called from
// elsewhere.
void BlockFinished() {
  if (PlaybackHalted) return;
  PlayBlock(BufferToggle ? MixBufferA : MixBufferB, SamplesPerBuffer);
  BufferToggle = !BufferToggle;
  MixRequest = true;
}
