// The Sound Blaster's DSP as the driver reaches it: the card record, the reset handshake, the
// port scan and byte-wise command and data access on the card's base port.
//
// Every wait here is bounded, so a card that stops answering costs at most a few milliseconds;
// once the scan has found no card (or the settings were refused), nothing touches its ports.
#pragma once
#include <cstdint>

struct SoundCardRecord {
  std::uint16_t scanFirst = 0x200;  // first base port the scan tries
  std::uint16_t scanLast = 0x280;   // last base port the scan tries
  bool irqGiven = false;            // the line came from the command line: no detection
  std::uint8_t irq = 5;
  std::uint8_t dmaChannel = 1;  // 8-bit channel, 0..3
  std::uint16_t basePort = 0x220;
  std::uint8_t dspMinor = 0;
  std::uint8_t dspMajor = 0;
  bool detected = false;  // a DSP answered the reset at basePort
  bool mixerPresent = false;
  bool modelPro = false;
  bool model16 = false;
  bool operator==(const SoundCardRecord&) const = default;
};

// Card register offsets from basePort.
constexpr std::uint16_t MixerIndexPort = 0x04;
constexpr std::uint16_t MixerDataPort = 0x05;
constexpr std::uint16_t DspResetPort = 0x06;
constexpr std::uint16_t DspReadPort = 0x0A;
constexpr std::uint16_t DspWritePort = 0x0C;   // read: bit 7 set while the DSP is busy
constexpr std::uint16_t DspStatusPort = 0x0E;  // reading it acknowledges the 8-bit interrupt

// DSP commands.
constexpr std::uint8_t DspSetTimeConstant = 0x40;
constexpr std::uint8_t DspSingleCycleOutput = 0x14;
constexpr std::uint8_t DspSetBlockSize = 0x48;
constexpr std::uint8_t DspHighSpeedOutput = 0x91;
constexpr std::uint8_t DspAutoInitOutput16 = 0xC6;
constexpr std::uint8_t DspContinueAutoInit = 0x45;
constexpr std::uint8_t DspHaltDma = 0xD0;
constexpr std::uint8_t DspSpeakerOn = 0xD1;
constexpr std::uint8_t DspSpeakerOff = 0xD3;
constexpr std::uint8_t DspGetVersion = 0xE1;

constexpr std::uint8_t DspResetAnswer = 0xAA;
// Status polls before a wait gives up; each costs one bus cycle (about a microsecond).
constexpr int DspWaitPolls = 1000;

// Waits until the DSP accepts a byte, then writes it; a DSP that stays busy gets nothing.
void DspWrite(std::uint8_t value);
// Reads the data port until it shows something other than 0xAA, then returns the next read.
std::uint8_t DspRead();
// Resets the DSP at basePort; true when it answered 0xAA.
bool DspReset();
// Finds the card between scanFirst and scanLast; sets basePort and detected; returns detected.
bool ScanPorts();
// Fills dspMajor and dspMinor.
void ReadDspVersion();
