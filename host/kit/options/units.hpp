// Emulated time and numbers as the programs read and write them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace host {

// "SECONDS" as emulated time: a non-negative decimal number, to the nanosecond.
std::optional<pc::Tick> ParseSeconds(std::string_view text);
// Emulated time as seconds with three decimals, for messages.
std::string SecondsText(pc::Tick t);
// A number with a fixed count of decimals.
std::string Decimals(double v, int places);

}  // namespace host
