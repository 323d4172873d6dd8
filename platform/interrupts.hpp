// Interrupts as the system sees them: the 256-entry vector table, the CPU's interrupt flag and
// software interrupts. A hardware interrupt is taken only at an interrupt point while the flag
// is set; its handler runs to completion with the flag clear, as after a real INT.
#pragma once
#include <cstdint>

namespace pc {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  std::uint16_t flags = 0;
  static constexpr std::uint16_t kCarry = 0x0001, kZero = 0x0040;
  std::uint8_t ah() const { return ax >> 8; }
  std::uint8_t al() const { return ax & 0xFF; }
  std::uint8_t bh() const { return bx >> 8; }
  std::uint8_t bl() const { return bx & 0xFF; }
};

using InterruptProcedure = void (*)();

// What a vector holds: an entry point. Copying a vector copies the entry, so a saved vector
// can be called or put back later, as programs do with the old timer handler.
struct InterruptVector {
  using Entry = void (*)(void* context, Registers& regs);
  Entry entry = nullptr;
  void* context = nullptr;
  bool operator==(const InterruptVector&) const = default;
  explicit operator bool() const { return entry != nullptr; }
};

// A vector entry for a plain interrupt procedure of the program.
InterruptVector VectorFor(InterruptProcedure procedure);

InterruptVector GetIntVec(std::uint8_t number);
void SetIntVec(std::uint8_t number, InterruptVector vector);

void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI
bool InterruptsEnabled();

// INT n with the given registers (the BIOS services read and return them). The handler runs
// with the interrupt flag clear; the flag is restored afterwards, as IRET restores it.
void Intr(std::uint8_t number, Registers& regs);

}  // namespace pc
