/*
 * Formats the player's typed progress and info records as terminal text, and the info as JSON for
 * the page. Nothing is kept between calls: each function builds its string from its arguments
 * alone. The status line and the pattern row are tried from fullest to shortest until one fits the
 * width, while the meter line sizes its bars from the width first and is cut only if that is not
 * enough. Module texts arrive as code page 437 bytes and become UTF-8 here, so byte counts and
 * screen columns differ once a text is converted.
 */
#include "host/kit/run/velmor_screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/kit/run/cp437.hpp"
#include "player/module.hpp"

namespace host::velmor {

namespace {

// The result is cut at 159 characters, so callers append texts of open length, such as titles and
// sample names, outside the format.
std::string Format(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Display columns of UTF-8 text (each code point one column: the bars' blocks are).
int Columns(const std::string& text) {
  // Continuation bytes have the form 10xxxxxx; counting the others counts each code point once, so
  // a three-byte block is one column.
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Code page 437 bytes as the PC's screen shows them, a NUL as a blank.
std::string ScreenText(const std::string& bytes) {
  std::string out;
  for (char c : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

std::string Plural(long long n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

}  // namespace

std::string TimeText(std::uint64_t tenths) {
  // 754 tenths give 754 / 600 = 1 minute, 75 % 60 = 15 seconds and 4 tenths: "1:15.4".
  return Format("%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
}

// All the pieces are ASCII, so a candidate's size in bytes is also its width in columns.
std::string StatusLine(const VelmorProgress& p, bool paused, int width) {
  const std::string where = Format("pos %3d/%-3d", p.position, p.positions);
  const std::string pattern = Format("  pat %3d", p.pattern);
  const std::string row = Format("  row %2d", p.row);
  const std::string pace = Format("  speed %2d tempo %3d", p.speed, p.tempo);
  const std::string time = "  " + TimeText(p.tenths) + " / " + TimeText(p.lengthTenths);
  const std::string state = Format("  vol %2d/%d  loop %s", p.volume, p.mostVolume, p.loop ? "on" : "off") +
                            (paused ? "  paused" : "");
  // The least a narrow terminal loses: the pace, then the pattern, then the row.
  for (const std::string& line : {where + pattern + row + pace + time + state, where + pattern + row + time + state,
                                  where + row + time + state, where + time + state})
    if (width <= 0 || static_cast<int>(line.size()) <= width) return line;
  // Reached only with a positive width, as 0 or less has already returned the full line, so the
  // cast cannot wrap.
  return (where + time + state).substr(0, static_cast<std::size_t>(width));
}

std::string NoteName(std::uint16_t period) {
  if (period == 0) return "---";
  static constexpr const char* kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  // Semitones above C-1 (856); the table's periods are these, rounded.
  const long semitones = std::lround(12.0 * std::log2(856.0 / period));
  // Division truncates toward zero, so negative semitones are rounded down by hand: period 907 is
  // -1 semitone, giving octave -(12 / 12) + 1 = 0 and, in the next line, note 11: "B-0".
  const long octave = semitones >= 0 ? 1 + semitones / 12 : -((-semitones + 11) / 12) + 1;
  const long note = ((semitones % 12) + 12) % 12;
  // One octave digit keeps every result three characters wide, so the cells line up. Period 1 lies
  // 117 semitones up, in octave 10, and falls out here.
  if (octave < 0 || octave > 9) return "???";
  return std::string(kNames[note]) + std::to_string(octave);
}

std::string CellText(const std::array<std::uint8_t, 4>& bytes, int detail) {
  PatternCell cell{};
  std::copy(bytes.begin(), bytes.end(), cell.bytes);
  std::string text = NoteName(cell.period());
  // The dots are as wide as the digits they replace, here and for the effect, so blank cells keep
  // the columns aligned.
  if (detail >= 1) text += cell.instrument() == 0 ? " .." : Format(" %02d", cell.instrument());
  // Command 0 with a parameter is still an effect: 0 and 0x37 show as " 037", and dots appear only
  // when both are zero.
  if (detail >= 2)
    text += cell.command() == 0 && cell.parameter() == 0 ? " ..." : Format(" %X%02X", cell.command(), cell.parameter());
  return text;
}

std::string PatternRowLine(const VelmorProgress& p, int width) {
  const std::string head = Format("%3d %3d %2d ", p.position, p.pattern, p.row);
  const int channels = std::clamp(p.channels, 0, VelmorChannels);
  // With four channels and numbers within their field widths the line takes 56, 40 or 28 columns
  // at detail 2, 1 and 0. Detail 0 is returned whether it fits or not, cut to the width if there
  // is one.
  for (int detail = 2; detail >= 0; --detail) {
    std::string line = head;
    for (int c = 0; c < channels; ++c) line += "|" + CellText(p.cells[static_cast<std::size_t>(c)], detail);
    line += "|";
    if (width <= 0 || static_cast<int>(line.size()) <= width || detail == 0)
      return width > 0 ? line.substr(0, static_cast<std::size_t>(width)) : line;
  }
  return head;
}

int MeterEighths(std::uint8_t level, int cells) {
  // Silence has to leave here: further down it would be raised to the one-eighth minimum and show
  // a sliver.
  if (level == 0 || cells <= 0) return 0;
  constexpr double kFloorDb = -40.0;
  const double db = 20.0 * std::log10(level / 255.0);
  // Level 128 is about -6 dB, a share of 0.85, so 15 cells give 102 eighths. Level 1, at -48 dB,
  // is clamped to 0 and gets the minimum.
  const double share = std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0);
  // Whatever is heard shows at least a sliver.
  return std::max(1, static_cast<int>(std::lround(share * cells * 8)));
}

std::string MeterLine(const VelmorProgress& p, int width) {
  static constexpr const char* kEighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  // At least one channel, because the width is divided by this count below.
  const int channels = std::clamp(p.channels, 1, VelmorChannels);
  // Each channel: its number, a blank, the bar between two edges, a blank before the next.
  const int label = channels > 9 ? 2 : 1;
  // The 4 covers the blank after the number, the two edges and the separator. 80 columns and 4
  // channels give (80 - 20) / 4 = 15 cells. The lower bound of 1 is what can make the line wider
  // than the terminal.
  const int cells = std::clamp((width - channels * (label + 4)) / channels, 1, 24);
  std::string line;
  for (int c = 0; c < channels; ++c) {
    const int eighths = MeterEighths(p.levels[static_cast<std::size_t>(c)], cells);
    std::string bar;
    for (int i = 0; i < eighths / 8; ++i) bar += "█";
    bar += kEighths[eighths % 8];
    // A partly filled cell takes a whole column: 102 eighths are 12 full blocks and one of six
    // eighths, 13 cells used. The eighths never exceed cells * 8, so the padding below is not
    // negative.
    const int used = eighths / 8 + (eighths % 8 != 0);
    bar += std::string(static_cast<std::size_t>(cells - used), ' ');
    line += (c ? " " : "") + std::to_string(c + 1) + " ▕" + bar + "▏";
  }
  // A terminal narrower than the channels need gets what fits.
  while (Columns(line) > width && !line.empty()) {
    // Bytes are taken off until no loose continuation byte is left at the end, so the cut never
    // falls inside a character.
    do line.pop_back();
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80);
    // The lead byte of a sequence that has just lost its continuation bytes has to go too.
    if (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0xC0) line.pop_back();
  }
  return line;
}

bool ShowsMeters(std::optional<bool> option, int columns) { return option ? *option : columns >= kMeterColumns; }

std::string InfoText(const std::string& shownName, const VelmorInfo& info) {
  std::string text = shownName + "\n";
  auto field = [&](const char* name, const std::string& value) { text += Format("  %-10s ", name) + value + "\n"; };
  field("title", info.title.empty() ? "(untitled)" : ScreenText(info.title));
  field("format", (info.signature.empty() ? std::string("no signature") : info.signature) + " (" +
                      std::to_string(info.instruments) + " sample slots)");
  field("channels", std::to_string(info.channels));
  field("positions", std::to_string(info.positions) + " (" + Plural(info.patterns, "pattern") + ")");
  field("length", TimeText(info.lengthTenths) + " (" + Plural(info.rows, "row") + " at " +
                      std::to_string(info.rate) + " Hz, once through)");
  text += "  samples\n";
  bool any = false;
  for (const VelmorSample& s : info.samples) {
    // A slot with a name but no data is still listed, since its name is text worth showing.
    if (s.name.empty() && s.bytes == 0) continue;
    any = true;
    // The padding counts the name's original bytes, one glyph each; the converted text may be
    // longer in bytes than in columns. The min keeps the unsigned subtraction from wrapping for
    // names over 22 bytes.
    std::string line = Format("    %2d  ", s.number) + ScreenText(s.name) +
                       std::string(22 - std::min<std::size_t>(22, s.name.size()), ' ');
    if (s.bytes != 0) {
      line += Format("  %6u bytes  vol %2d", s.bytes, s.volume);
      // ProTracker modules mark an unlooped sample with a repeat of one word, two bytes, so only
      // longer repeats are shown.
      if (s.repeatLength > 2) line += Format("  loop %u+%u", s.repeatStart, s.repeatLength);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  if (!any) text += "    (none)\n";
  return text;
}

namespace {

// A JSON string of code page 437 bytes: each byte its glyph, quotes and backslashes escaped.
std::string JsonText(const std::string& bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    // Both characters have their ASCII values in code page 437, so the raw byte can be tested
    // before it is converted.
    if (c == '"' || c == '\\') out += '\\';
    AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  }
  return out + "\"";
}

}  // namespace

std::string InfoJson(const VelmorInfo& info) {
  std::string json = "{\"title\":" + JsonText(info.title) + ",\"signature\":" + JsonText(info.signature) +
                     Format(",\"instruments\":%d,\"channels\":%d,\"positions\":%d,\"patterns\":%d,"
                            "\"lengthTenths\":%llu,\"rows\":%u,\"rate\":%d,\"samples\":[",
                            info.instruments, info.channels, info.positions, info.patterns,
                            static_cast<unsigned long long>(info.lengthTenths), info.rows, info.rate);
  // Every slot is written, even an empty one, unlike in InfoText().
  for (std::size_t i = 0; i < info.samples.size(); ++i) {
    const VelmorSample& s = info.samples[i];
    json += (i ? "," : "") + Format("{\"number\":%d,\"name\":", s.number) + JsonText(s.name) +
            Format(",\"bytes\":%u,\"volume\":%d,\"repeatStart\":%u,\"repeatLength\":%u}", s.bytes, s.volume,
                   s.repeatStart, s.repeatLength);
  }
  return json + "]}";
}

}  // namespace host::velmor
