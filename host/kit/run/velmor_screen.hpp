// What velmor shows of a module, as text for a terminal: the status line, the channels' level
// meters, a pattern row in tracker notation and the --info block; and the same --info for the
// page, as JSON. All of it is made from the player's typed events (VelmorProgress, VelmorInfo),
// never from its console text.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "startup/velmor.hpp"

namespace host::velmor {

// "1:40.0": minutes, seconds and tenths.
std::string TimeText(std::uint64_t tenths);

// "pos  3/31  pat  4  row  1  speed  6 tempo 125  0:12.3 / 1:40.0  vol 29/31  loop off", and
// "  paused" while paused; at most `width` columns (0: any), the pace dropped first, then the row.
std::string StatusLine(const VelmorProgress& progress, bool paused, int width = 0);

// A period as a note in ProTracker's notation, C-1 at 856: "C-2" for 428, "A#3" for 120; the
// nearest semitone for a period between the table's; "---" for none (0).
std::string NoteName(std::uint16_t period);

// One cell in tracker notation: "C-2 01 A0F" (note, sample number in decimal, effect and its
// parameter in hexadecimal); blanks as "--- .. ...". `detail` 2: all three, 1: note and
// sample, 0: the note alone.
std::string CellText(const std::array<std::uint8_t, 4>& cell, int detail = 2);

// The row of `progress` as a pattern view shows it: position, pattern and row as the trace
// names them, then each channel's cell, as much of each as `width` columns take (0: all).
std::string PatternRowLine(const VelmorProgress& progress, int width = 0);

// Each channel's level as a bar on one line of at most `width` columns: "1 ▕█████▌   ▏ 2 ...",
// on a scale of decibels from -40 to full scale (where a channel's peak reaches full scale).
std::string MeterLine(const VelmorProgress& progress, int width);
// The bar's length in eighths of a cell, of `cells` cells, for a level 0..255.
int MeterEighths(std::uint8_t level, int cells);

// Whether the terminal shows meters: as --meters or --no-meters says, else when it is this wide.
inline constexpr int kMeterColumns = 64;
bool ShowsMeters(std::optional<bool> option, int columns);

// The --info block of a module, named as typed: title, format, channels, positions and patterns,
// length, then one line per sample slot that has a name or data. Ends with a newline.
std::string InfoText(const std::string& shownName, const VelmorInfo& info);

// The same as one JSON object for the page: {"title", "signature", "instruments", "channels",
// "positions", "patterns", "lengthTenths", "rows", "rate", "samples": [{"number", "name", "bytes",
// "volume", "repeatStart", "repeatLength"}]}, its texts as the PC's screen shows them (UTF-8).
std::string InfoJson(const VelmorInfo& info);

}  // namespace host::velmor
