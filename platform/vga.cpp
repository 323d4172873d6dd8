/*
 * Models a VGA's palette, display timing and screen output, with the beam position worked out from
 * the clock rather than stepped line by line. Status reads on 0x3DA take the current tick, find
 * its line through a cached record and derive both status bits from it. A self-renewing event
 * separately counts frames, and that count drives the blinking in text mode. The DAC array is
 * shared: port writes, mode sets and setDacEntry fill it, and render turns it into RGB along with
 * video memory read at that moment. reset() has to run before frames are counted, since it
 * schedules the first retrace.
 */
#include "platform/vga.hpp"

#include <algorithm>
#include <limits>

#include "platform/fonts/cp437_fonts.hpp"

namespace pc {

namespace {

constexpr std::uint8_t kEga[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// Widens 6-bit components to 8 bits by repeating the top two bits at the bottom, so 63 becomes
// 255, 42 becomes 170 and 0 stays 0. A component above 63 would spill into its neighbour, which is
// why DAC writes are masked with 0x3F.
std::uint32_t Rgb(const std::uint8_t* c) {
  auto eight = [](std::uint8_t v) { return std::uint32_t((v << 2) | (v >> 4)); };
  return (eight(c[0]) << 16) | (eight(c[1]) << 8) | eight(c[2]);
}

}  // namespace

Vga::Vga(Config config) : config_(std::move(config)) {}

void Vga::reset() {
  writeIndex_ = readIndex_ = subIndex_ = 0;
  pixelMask_ = 0xFF;
  lastWasRead_ = false;
  crtcIndex_ = 0;
  cursorRow_ = cursorColumn_ = 0;
  frames_ = 0;
  beam_ = {};
  setMode(Mode::text80x25);
  // The retrace is scheduled at an absolute tick counted from power-on, so frames_ must already be
  // 0 here and the clock is expected to restart with it. An earlier retrace event still queued
  // would run a second chain and count frames twice.
  scheduleRetrace();
}

Tick Vga::retraceStart(const Timing& timing, std::int64_t n) {
  // Frame n's retrace begins kRetraceStartLine lines into the frame.
  // Rounded up, so that at this tick input status 1 already reads the retrace bit.
  const __int128 exact = static_cast<__int128>(n * kLinesPerFrame + kRetraceStartLine) * timing.frameNumNs;
  // The products need 128 bits: at the default timing, line count times frameNumNs passes the
  // 64-bit range after about 57 frames. For n = 0 the exact start is 13092353.5 ns, returned as
  // 13092354.
  const __int128 den = static_cast<__int128>(timing.frameDen) * kLinesPerFrame;
  return static_cast<Tick>((exact + den - 1) / den);
}

// Rounds down, unlike retraceStart and lineStart: frame 1 begins at 14268123.1 ns by default and
// gives 14268123.
Tick Vga::frameStart(std::int64_t n) const {
  return static_cast<Tick>(static_cast<__int128>(n) * config_.timing.frameNumNs / config_.timing.frameDen);
}

// Works from t alone and leaves the cached beam line untouched, so it can be asked about past or
// future ticks in any order.
bool Vga::inRetrace(Tick t) const {
  const __int128 lines =
      static_cast<__int128>(t) * config_.timing.frameDen * kLinesPerFrame / config_.timing.frameNumNs;
  const std::int64_t inFrame = static_cast<std::int64_t>(lines % kLinesPerFrame);
  return inFrame >= kRetraceStartLine && inFrame < kRetraceStartLine + kRetraceLines;
}

void Vga::locateBeam(Tick now) {
  if (now >= beam_.start && now < beam_.next) return;
  // Line n begins at the first tick t with t * q >= n * N, where a line lasts N / q ns.
  const std::int64_t N = config_.timing.frameNumNs;
  const std::int64_t q = config_.timing.frameDen * kLinesPerFrame;
  const auto following = [&] {  // the start of the line after beam_'s
    return beam_.start + (N - beam_.offset + q - 1) / q;
  };
  // The next > start test rejects the empty record left by reset(), which must take the full path
  // below because only that path sets blankFrom. A clock that moved backwards, or ahead by about
  // 64 lines or more, goes there too.
  if (now >= beam_.next && beam_.next > beam_.start && now - beam_.next < 64 * (N / q + 1)) {
    // A status read in the next few lines: step there without the wide division.
    while (now >= beam_.next) {
      // Must come before start is overwritten: the new offset is the whole ticks spent in the old
      // line minus the part of it that was left at its first tick.
      beam_.offset = (beam_.next - beam_.start) * q - (N - beam_.offset);
      beam_.start = beam_.next;
      ++beam_.number;
      beam_.next = following();
    }
    return;
  }
  const __int128 scaled = static_cast<__int128>(now) * q;
  beam_.number = static_cast<std::int64_t>(scaled / N);
  const __int128 lineAt = static_cast<__int128>(beam_.number) * N;
  beam_.start = static_cast<Tick>((lineAt + q - 1) / q);
  beam_.offset = static_cast<std::int64_t>(static_cast<__int128>(beam_.start) * q - lineAt);
  beam_.next = following();
  // intoLine * 800 >= N * 640, as the smallest intoLine.
  beam_.blankFrom = static_cast<std::int64_t>((static_cast<__int128>(N) * 640 + 799) / 800);
}

Tick Vga::lineStart(std::int64_t n) const {
  const __int128 q = static_cast<__int128>(config_.timing.frameDen) * kLinesPerFrame;
  return static_cast<Tick>((static_cast<__int128>(n) * config_.timing.frameNumNs + q - 1) / q);
}

Tick Vga::steadyUntil(std::uint16_t port, std::uint8_t mask, Tick now) {
  // Other ports get no promise of a steady value, so the answer is the present tick.
  if (port != 0x3DA) return now;
  locateBeam(now);
  const std::int64_t line = beam_.number % kLinesPerFrame;
  // Stays at the maximum when the mask selects neither changing bit, as the other bits of the
  // status always read 0.
  Tick until = std::numeric_limits<Tick>::max();
  if (mask & 0x08) {
    const bool inRetrace = line >= kRetraceStartLine && line < kRetraceStartLine + kRetraceLines;
    const std::int64_t lines = inRetrace ? kRetraceStartLine + kRetraceLines - line
                                         : (kRetraceStartLine - line + kLinesPerFrame) % kLinesPerFrame;
    until = std::min(until, lineStart(beam_.number + lines));
  }
  if (mask & 0x01) {
    until = std::min(until, beam_.next);
    // The horizontal blank begins at the first tick whose place in the line reaches blankFrom.
    const std::int64_t q = config_.timing.frameDen * kLinesPerFrame;
    const std::int64_t left = beam_.blankFrom - beam_.offset;
    const Tick blank = beam_.start + (left > 0 ? (left + q - 1) / q : 0);
    if (blank > now) until = std::min(until, blank);
  }
  return until;
}

void Vga::scheduleRetrace() {
  config_.events->schedule(retraceAt(frames_), [this] {
    // Counted before the callback, so framesShown() already includes the finished frame when the
    // host is told. Each retrace is placed from the frame number, not from the previous event, so
    // rounding does not build up.
    ++frames_;
    if (config_.onRetrace) config_.onRetrace();
    scheduleRetrace();
  });
}

// Replaces all 256 DAC entries but leaves the pixel mask, the DAC read and write indices, the
// cursor and video memory as they were.
void Vga::setMode(Mode mode) {
  mode_ = mode;
  subIndex_ = 0;
  if (mode == Mode::text80x25) {
    // The BIOS text palette: the 16 attribute colours sit at DAC 0-5, 20, 7, 56-63.
    dac_.fill(0);
    static constexpr int kAttributeToDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; ++i) std::copy_n(kEga[i], 3, &dac_[kAttributeToDac[i] * 3]);
  } else {
    // The BIOS default 256-colour palette: EGA colours, a grey ramp, then hue circles.
    for (int i = 0; i < 16; ++i) std::copy_n(kEga[i], 3, &dac_[i * 3]);
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t g = static_cast<std::uint8_t>(i * 63 / 15);
      dac_[(16 + i) * 3] = dac_[(16 + i) * 3 + 1] = dac_[(16 + i) * 3 + 2] = g;
    }
    static constexpr std::uint8_t kLevels[3][3] = {{0, 31, 63}, {31, 47, 63}, {45, 54, 63}};
    int index = 32;
    for (int value = 0; value < 3; ++value) {
      static constexpr std::uint8_t kScale[3] = {63, 28, 16};
      for (int sat = 0; sat < 3; ++sat) {
        // Scales the low level to the brightness: with kLevels 31 and kScale 28, lo is 13 and hi
        // 28, giving the ramp 13, 16, 20, 24, 28.
        const std::uint8_t lo = static_cast<std::uint8_t>(kLevels[sat][0] * kScale[value] / 63);
        const std::uint8_t hi = static_cast<std::uint8_t>(kScale[value]);
        const std::uint8_t mid1 = static_cast<std::uint8_t>(lo + (hi - lo) / 4),
                           mid2 = static_cast<std::uint8_t>(lo + (hi - lo) / 2),
                           mid3 = static_cast<std::uint8_t>(lo + 3 * (hi - lo) / 4);
        const std::uint8_t ramp[8] = {lo, mid1, mid2, mid3, hi, hi, hi, hi};
        // Three brightnesses, three saturations and 24 hues make 216 entries, filling 32 to 247
        // exactly.
        for (int h = 0; h < 24 && index < 248; ++h, ++index) {
          // Six sectors of four steps around the colour circle.
          const int sector = h / 4, step = h % 4;
          std::uint8_t r, g, b;
          // down reads the ramp from its top, so a falling component starts at hi while a rising
          // one starts at lo, and neighbouring sectors join without repeating a colour.
          const std::uint8_t up = ramp[step], down = ramp[4 - step];
          switch (sector) {
            case 0:
              r = hi;
              g = lo;
              b = down;
              break;
            case 1:
              r = hi;
              g = up;
              b = lo;
              break;
            case 2:
              r = down;
              g = hi;
              b = lo;
              break;
            case 3:
              r = lo;
              g = hi;
              b = up;
              break;
            case 4:
              r = lo;
              g = down;
              b = hi;
              break;
            default:
              r = up;
              g = lo;
              b = hi;
              break;
          }
          dac_[index * 3] = r;
          dac_[index * 3 + 1] = g;
          dac_[index * 3 + 2] = b;
        }
      }
    }
    std::fill(dac_.begin() + 248 * 3, dac_.end(), 0);
  }
}

// Leaves the port indices alone, so a program's half-finished 0x3C9 sequence is not disturbed. The
// index is not checked and must be 0 to 255.
void Vga::setDacEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  dac_[index * 3] = r & 0x3F;
  dac_[index * 3 + 1] = g & 0x3F;
  dac_[index * 3 + 2] = b & 0x3F;
}

std::uint8_t Vga::readPort(std::uint16_t port) {
  switch (port) {
    case 0x3C6: return pixelMask_;
    case 0x3C7: return lastWasRead_ ? 3 : 0;
    case 0x3C8: return writeIndex_;
    case 0x3C9: {
      const std::uint8_t v = dac_[readIndex_ * 3 + subIndex_];
      // Reads and writes share this component counter, while each has its own entry index. The
      // 8-bit index wraps from 255 to 0, which keeps the access inside the 768 bytes.
      if (++subIndex_ == 3) {
        subIndex_ = 0;
        ++readIndex_;
      }
      return v;
    }
    case 0x3D4: return crtcIndex_;
    case 0x3DA: {
      const Tick now = config_.now();
      locateBeam(now);
      // How far into the line the beam is, in units of 1 / (frameDen * kLinesPerFrame) ns.
      const std::int64_t intoLine = (now - beam_.start) * config_.timing.frameDen * kLinesPerFrame + beam_.offset;
      const std::int64_t line = beam_.number % kLinesPerFrame;
      std::uint8_t v = 0;
      if (line >= kRetraceStartLine && line < kRetraceStartLine + kRetraceLines) v |= 0x08;
      // Display disabled: vertical blanking, or the horizontal blank after 640 of 800 dots.
      if (line >= kDisplayLines || intoLine >= beam_.blankFrom) v |= 0x01;
      return v;
    }
    default: return 0xFF;
  }
}

void Vga::writePort(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C6: pixelMask_ = value; break;
    case 0x3C7:
      readIndex_ = value;
      subIndex_ = 0;
      lastWasRead_ = true;
      break;
    case 0x3C8:
      writeIndex_ = value;
      subIndex_ = 0;
      lastWasRead_ = false;
      break;
    case 0x3C9:
      // Each component takes effect at once, without waiting for the third write.
      dac_[writeIndex_ * 3 + subIndex_] = value & 0x3F;
      if (++subIndex_ == 3) {
        subIndex_ = 0;
        ++writeIndex_;
      }
      break;
    case 0x3D4: crtcIndex_ = value; break;
    default: break;
  }
}

std::array<std::uint32_t, 256> Vga::graphicsPalette() const {
  std::array<std::uint32_t, 256> lut;
  // The mask acts on the pixel value, not the colour: with mask 0x0F, value 0x23 shows entry 3.
  for (int i = 0; i < 256; ++i) lut[static_cast<std::size_t>(i)] = Rgb(&dac_[(i & pixelMask_) * 3]);
  return lut;
}

void Vga::render(std::vector<std::uint32_t>& pixels, int& width, int& height) const {
  if (mode_ == Mode::graphics320x200) {
    width = 320;
    height = 200;
    pixels.resize(64000);
    const std::array<std::uint32_t, 256> lut = graphicsPalette();
    const std::uint8_t* src = config_.memory + 0xA0000;
    for (int i = 0; i < 64000; ++i) pixels[i] = lut[src[i]];
    return;
  }
  width = 720;
  height = 400;
  pixels.assign(720 * 400, 0);
  // Must stay equal to the table in setMode, or text would be drawn from entries that mode set
  // left black.
  static constexpr int kAttributeToDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  std::uint32_t colour[16];
  for (int i = 0; i < 16; ++i) colour[i] = Rgb(&dac_[kAttributeToDac[i] * 3]);
  const std::uint8_t* text = config_.memory + 0xB8000;
  const bool blinkOn = (frames_ / 16) % 2 == 0;  // cursor and blink attribute at 16 frames a phase
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const std::uint8_t ch = text[(row * 80 + col) * 2];
      const std::uint8_t attr = text[(row * 80 + col) * 2 + 1];
      // Bit 7 of the attribute means blink, leaving three bits for the background: 0x9E is colour
      // 14 on colour 1, blinking.
      const std::uint32_t fg = colour[attr & 15], bg = colour[(attr >> 4) & 7];
      const bool hide = (attr & 0x80) && !blinkOn;
      const std::uint8_t* glyph = &fonts::Font8x16[ch * 16];
      for (int y = 0; y < 16; ++y) {
        std::uint8_t bits = hide ? 0 : glyph[y];
        // Fills the cell's last two scan lines with the foreground colour. A cursor position
        // outside 25 by 80 matches no cell, so nothing is drawn.
        if (row == cursorRow_ && col == cursorColumn_ && blinkOn && y >= 14) bits = 0xFF;
        std::uint32_t* out = &pixels[(row * 16 + y) * 720 + col * 9];
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
        // Line-drawing characters extend into the ninth column so that boxes join.
        out[8] = (ch >= 0xC0 && ch <= 0xDF && (bits & 1)) ? fg : bg;
      }
    }
  }
}

}  // namespace pc
