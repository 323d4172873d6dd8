// The VGA as the intro uses it: the DAC, input status 1, and the two modes it shows.
//
// Emulated: DAC write index 0x3C8, read index 0x3C7 (reading 0x3C7 gives the DAC state: 0 after a
// write index, 3 after a read index), data 0x3C9 with red-green-blue sub-index auto-increment
// (6-bit components, the upper two bits ignored), pixel mask 0x3C6 (kept, read back, applied to
// the shown picture); input status 1 at 0x3DA: bit 3 vertical retrace and bit 0 display disabled,
// both following the clock of a 70.086 Hz, 449-line display (retrace 2 lines, 63.6 us); reading
// 0x3DA also resets the attribute flip-flop. Mode 13h (320x200, one byte per pixel from A000:0)
// and mode 3 (80x25 text from B800:0, 9x16 cells, blinking cursor), rendered to RGB for the host.
// Not emulated: planar and other modes, the sequencer, CRTC and graphics controller registers
// beyond the cursor location, panning, split screen.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.hpp"
#include "platform/port_bus.hpp"

namespace pc {

class Vga : public IoDevice {
 public:
  // 25.175 MHz dot clock, 800 dots by 449 lines per frame.
  static constexpr std::int64_t kFrameNumNs = 800LL * 449 * 1000000000LL;
  static constexpr std::int64_t kFrameDen = 25175000;
  static constexpr int kLinesPerFrame = 449;
  static constexpr int kRetraceStartLine = 412;
  static constexpr int kRetraceLines = 2;
  static constexpr int kDisplayLines = 400;

  enum class Mode : std::uint8_t { text80x25 = 0x03, graphics320x200 = 0x13 };

  // One frame lasts frameNumNs / frameDen ns: the VGA's own 70.086 Hz unless the host runs the
  // display at another rate; lines and the retrace keep their places within the frame.
  struct Timing {
    std::int64_t frameNumNs = kFrameNumNs;
    std::int64_t frameDen = kFrameDen;
    bool operator==(const Timing&) const = default;
  };

  struct Config {
    EventQueue* events = nullptr;
    std::function<Tick()> now;
    const std::uint8_t* memory = nullptr;  // the 1 MiB physical space
    std::function<void()> onRetrace;       // a frame has been scanned out
    Timing timing = {};
  };
  explicit Vga(Config config);
  void reset();
  // Power-on with the display running at `timing` from now on.
  void retime(const Timing& timing) { config_.timing = timing; }

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  // Input status 1 keeps its retrace bit until the retrace begins or ends, and its display bit
  // until the line's horizontal blank or the next line.
  Tick steadyUntil(std::uint16_t port, std::uint8_t mask, Tick now) override;

  void setMode(Mode mode);  // what the BIOS does to the DAC and registers on a mode set
  Mode mode() const { return mode_; }
  void setCursor(int row, int column) {
    cursorRow_ = row;
    cursorColumn_ = column;
  }

  // Start of the n-th vertical retrace since power-on, at the default timing and at a given one.
  static Tick retraceStart(std::int64_t n) { return retraceStart(Timing{}, n); }
  static Tick retraceStart(const Timing& timing, std::int64_t n);
  static Tick framePeriodFloor() { return kFrameNumNs / kFrameDen; }
  // This VGA's timing, the start of its n-th retrace and the start of its n-th frame (line 0).
  const Timing& timing() const { return config_.timing; }
  Tick retraceAt(std::int64_t n) const { return retraceStart(config_.timing, n); }
  Tick frameStart(std::int64_t n) const;
  bool inRetrace(Tick t) const;
  std::int64_t framesShown() const { return frames_; }

  const std::array<std::uint8_t, 768>& dac() const { return dac_; }
  void setDacEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b);

  // The current screen as 0x00RRGGBB pixels: 320x200 in mode 13h, 720x400 in text mode.
  void render(std::vector<std::uint32_t>& pixels, int& width, int& height) const;
  // The raw mode 13h picture (palette indices) and the 8-bit-per-component palette.
  const std::uint8_t* graphicsMemory() const { return config_.memory + 0xA0000; }
  // The colour render() gives each mode 13h pixel value (DAC through the pixel mask), 0x00RRGGBB.
  std::array<std::uint32_t, 256> graphicsPalette() const;

 private:
  void scheduleRetrace();
  // Brings beam_ to the line holding `now`.
  void locateBeam(Tick now);
  // The first tick of line `n` since power-on.
  Tick lineStart(std::int64_t n) const;

  // The line the beam was on at the last status read, so that reads within a line (a program
  // polling for the retrace reads many) need no 128-bit division: line `number` since power-on
  // spans [start, next) and begins `offset` / (frameDen * kLinesPerFrame) ns after its tick.
  struct BeamLine {
    Tick start = 1, next = 0;  // empty until the first read
    std::int64_t number = 0, offset = 0;
    std::int64_t blankFrom = 0;  // the horizontal blank's start within a line, in the same units
  };
  BeamLine beam_;

  Config config_;
  Mode mode_ = Mode::text80x25;
  std::array<std::uint8_t, 768> dac_{};
  std::uint8_t writeIndex_ = 0, readIndex_ = 0, subIndex_ = 0, pixelMask_ = 0xFF;
  bool lastWasRead_ = false;
  std::uint8_t crtcIndex_ = 0;
  int cursorRow_ = 0, cursorColumn_ = 0;
  std::int64_t frames_ = 0;
};

}  // namespace pc
