// Bringing the card up and down: the interrupt handler, interrupt-line detection by test
// blocks, the start-up sequence and the shutdown at program end.
//
// Only lines of the first 8259 that a card can sit on are served (2..7): the handler sits in
// vector irq + 8, the mask is port 21h and the end of interrupt goes to port 20h.
#pragma once
#include <array>
#include <cstdint>

constexpr std::uint16_t PicCommandPort = 0x20;
constexpr std::uint16_t PicMaskPort = 0x21;
constexpr std::uint8_t PicEndOfInterrupt = 0x20;

extern const std::array<std::uint8_t, 5> IrqCandidates;  // 2, 3, 5, 7, 16 (none answered)

// Whether the card's interrupts can reach a handler on `line`.
bool IrqServable(std::uint8_t line);

// The card's interrupt: during detection it only notes the answer; otherwise it acknowledges
// the card and starts the next block.
void SoundIrqHandler();
// Finds the card's line by playing a short silent block on each candidate in turn.
void DetectIrq();
// One block the card plays with playback halted, so its end starts nothing.
void PlayTestBlock();
// Scan, interrupt detection, model decision, handler installation. False when no card is used:
// none answered, or its DMA channel or interrupt line cannot be served (the card is then absent).
bool InitSoundCard();
// Puts the card's vector and mask back and halts the card; touches nothing without a card.
void ShutdownSoundCard();
