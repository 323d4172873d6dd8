// Sound blocks: one MixBuffer played as one DMA transfer. The 8237 is programmed for the buffer,
// the DSP is told the rate and the length, and the card interrupts at the block's end.
//
// The card model picks the DSP commands: a 16 model uses auto-initialised 8-bit output (and only
// repeats 45h while the length stays the same), the others single-cycle output, at normal speed
// in mono and at high speed and a doubled rate in stereo.
#pragma once
#include <array>
#include <cstdint>

#include "platform/interrupts.hpp"
#include "platform/memory.hpp"

// First 8237: single-channel mask, mode and byte flip-flop registers.
constexpr std::uint16_t DmaMaskPort = 0x0A;
constexpr std::uint16_t DmaModePort = 0x0B;
constexpr std::uint16_t DmaFlipFlopPort = 0x0C;
constexpr std::uint8_t DmaModeSingleRead = 0x48;  // single transfer, increment, no auto-init, memory to card
constexpr std::uint8_t DmaChannelCount = 4;

extern const std::array<std::uint8_t, DmaChannelCount> DmaAddressPorts;
extern const std::array<std::uint8_t, DmaChannelCount> DmaCountPorts;
extern const std::array<std::uint8_t, DmaChannelCount> DmaPagePorts;

// The driver's own state; fields as the interrupt handler and the set-up share them.
struct CardDriverState {
  std::uint16_t lastBlockLength = 0;  // length of the last full block command to a 16 model
  bool detecting = false;             // interrupt detection in progress
  bool irqAnswered = false;           // a test block's interrupt arrived; never cleared once set
  pc::InterruptVector savedIrqVector;
  std::uint8_t irqMaskBit = 0;    // 1 << irq in 8 bits (0 for line 16)
  bool handlerInstalled = false;  // savedIrqVector and irqMaskBit hold what to put back
  // Blocks go to the card; otherwise they are timed by the silent clock and nothing sounds.
  bool cardOutput = false;
  bool operator==(const CardDriverState&) const = default;
};

// Sends the DSP time constant t (rate 1000000 div (256 - t) Hz).
void SetTimeConstant(std::uint8_t timeConstant);
// The time constant of twice the rate of `timeConstant`, for high-speed stereo on older models.
std::uint8_t StereoTimeConstant(std::uint8_t timeConstant);
// Starts `buffer` as the next block of `frames` frames (mono bytes or stereo pairs).
void PlayBlock(pc::FarPtr buffer, std::uint16_t frames);
// What the end of a block does: unless playback is halted, start the buffer BufferToggle names,
// flip the toggle and ask the scheduler for the next row.
void BlockFinished();
