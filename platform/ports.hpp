// The 16-bit I/O space as the system sees it. Every access is an interrupt point and costs
// the time of one ISA bus cycle; a port that no device decodes reads 0xFF.
#pragma once
#include <cstdint>

namespace pc {

std::uint8_t inb(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);

// A polling loop: reads the port until (value & mask) == want and returns the last value read.
// The same reads at the same ticks as `while ((inb(port) & mask) != want) {}`, each an interrupt
// point; reads that cannot differ (nothing due before them, the port steady) go in one step.
std::uint8_t inbUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t want);

}  // namespace pc
