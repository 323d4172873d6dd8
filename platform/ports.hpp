// The 16-bit I/O space as the system sees it. Every access is an interrupt point and costs
// the time of one ISA bus cycle; a port that no device decodes reads 0xFF.
#pragma once
#include <cstdint>

namespace pc {

std::uint8_t inb(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);

}  // namespace pc
