// The byte encoding of the card fuzz target's input: two header bytes choose the card, then each
// operation is an opcode byte and its operands. The target decodes it, the seed program writes it
// with DspStream, so a seed says in words what a driver does to the card.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fuzzing {

// Header byte 0: model (bits 0..1, 0 and 3 both meaning the 16), interrupt line index (bits
// 2..4 into CardIrqs). Header byte 1: DMA channel (bits 0..1), base port index (bits 2..4:
// 0x210 + 0x10 * n).
constexpr std::uint8_t CardIrqs[] = {2, 3, 5, 7, 10};

enum class Op : std::uint8_t {
  dspWrite,    // value: base+0x0C
  cardRead,    // register: base + CardReadRegisters[r % 8]
  resetPulse,  // 1 then 0 to base+6
  resetWrite,  // value to base+6
  mixerIndex,  // value to base+4
  mixerWrite,  // value to base+5
  dmaWrite,    // register index (into DmaPorts), value
  dmaRead,     // register index
  wait,        // microseconds, little-endian 16 bits
  picMask,     // value to 0x21
  endOfInterrupt,
  interruptsOff,
  interruptsOn,
  handlerMode,  // bit 0: the handler acknowledges the card; bit 1: it sends the EOI
  count
};

constexpr std::uint8_t CardReadRegisters[] = {0x04, 0x05, 0x06, 0x0A, 0x0C, 0x0E, 0x0F, 0x00};
constexpr std::uint16_t DmaPorts[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                      0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x81, 0x82, 0x83, 0x87};

// Writes an input for the target, operation by operation.
class DspStream {
 public:
  // model 1 = Sound Blaster, 2 = Pro, 3 = 16; irqIndex into CardIrqs; port 0x210 + 0x10 * portIndex.
  DspStream(int model, int irqIndex, int dmaChannel, int portIndex = 1) {
    bytes_.push_back(static_cast<std::uint8_t>((model & 3) | (irqIndex << 2)));
    bytes_.push_back(static_cast<std::uint8_t>((dmaChannel & 3) | (portIndex << 2)));
  }

  DspStream& dsp(std::uint8_t value) { return op(Op::dspWrite, {value}); }
  DspStream& read(std::uint8_t registerIndex) { return op(Op::cardRead, {registerIndex}); }
  DspStream& reset() { return op(Op::resetPulse, {}); }
  DspStream& resetWrite(std::uint8_t value) { return op(Op::resetWrite, {value}); }
  DspStream& mixer(std::uint8_t index, std::uint8_t value) {
    op(Op::mixerIndex, {index});
    return op(Op::mixerWrite, {value});
  }
  DspStream& mixerRead(std::uint8_t index) {
    op(Op::mixerIndex, {index});
    return op(Op::cardRead, {1});
  }
  DspStream& dma(std::uint8_t portIndex, std::uint8_t value) { return op(Op::dmaWrite, {portIndex, value}); }
  DspStream& dmaRead(std::uint8_t portIndex) { return op(Op::dmaRead, {portIndex}); }
  DspStream& wait(std::uint16_t microseconds) {
    return op(Op::wait, {static_cast<std::uint8_t>(microseconds & 0xFF), static_cast<std::uint8_t>(microseconds >> 8)});
  }
  DspStream& picMask(std::uint8_t value) { return op(Op::picMask, {value}); }
  DspStream& eoi() { return op(Op::endOfInterrupt, {}); }
  DspStream& cli() { return op(Op::interruptsOff, {}); }
  DspStream& sti() { return op(Op::interruptsOn, {}); }
  DspStream& handler(bool acknowledge, bool eoi) {
    return op(Op::handlerMode, {static_cast<std::uint8_t>((acknowledge ? 1 : 0) | (eoi ? 2 : 0))});
  }

  // Programs an 8-bit read transfer on `channel` of `length` bytes from physical `address`, as a
  // driver does: mask, flip-flop, mode, address, count, page, unmask.
  DspStream& dmaProgram(int channel, std::uint32_t address, std::uint32_t length, bool autoInit) {
    static constexpr std::uint8_t pageIndex[] = {19, 17, 18, 16};  // 0x87, 0x83, 0x81, 0x82
    const auto ch = static_cast<std::uint8_t>(channel & 3);
    const std::uint32_t count = length - 1;
    dma(0x0A, static_cast<std::uint8_t>(0x04 | ch));
    dma(0x0C, 0);
    dma(0x0B, static_cast<std::uint8_t>(0x48 | (autoInit ? 0x10 : 0) | ch));
    dma(static_cast<std::uint8_t>(ch * 2), static_cast<std::uint8_t>(address & 0xFF));
    dma(static_cast<std::uint8_t>(ch * 2), static_cast<std::uint8_t>((address >> 8) & 0xFF));
    dma(static_cast<std::uint8_t>(ch * 2 + 1), static_cast<std::uint8_t>(count & 0xFF));
    dma(static_cast<std::uint8_t>(ch * 2 + 1), static_cast<std::uint8_t>((count >> 8) & 0xFF));
    dma(pageIndex[ch], static_cast<std::uint8_t>(address >> 16));
    return dma(0x0A, ch);
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  DspStream& op(Op code, std::initializer_list<std::uint8_t> operands) {
    bytes_.push_back(static_cast<std::uint8_t>(code));
    bytes_.insert(bytes_.end(), operands);
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace fuzzing
