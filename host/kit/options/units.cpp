/*
 * Turns decimal text into emulated time by integer arithmetic alone, and formats times and doubles
 * through small stack buffers.
 */
#include "host/kit/options/units.hpp"

#include <cstdio>

namespace host {

std::optional<pc::Tick> ParseSeconds(std::string_view text) {
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // Either side of the dot may be empty: "5." and ".5" parse, "." does not.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (whole.size() > 9) return std::nullopt;  // beyond 31 years of emulated time
  for (char c : whole)
    if (c < '0' || c > '9') return std::nullopt;
  // A second dot lands in the fraction and is refused here, as in "1.2.3".
  for (char c : fraction)
    if (c < '0' || c > '9') return std::nullopt;
  pc::Tick t = 0;
  for (char c : whole) t = t * 10 + (c - '0');
  t *= pc::kSecond;
  pc::Tick scale = pc::kSecond / 10;
  for (char c : fraction) {  // digits past the nanosecond are dropped
    t += (c - '0') * scale;
    scale /= 10;
  }
  return t;
}

std::string SecondsText(pc::Tick t) {
  char buf[32];
  // Integer division cuts rather than rounds: 1.9996 s reads "1.999 s".
  std::snprintf(buf, sizeof buf, "%lld.%03lld s", static_cast<long long>(t / pc::kSecond),
                static_cast<long long>(t % pc::kSecond / pc::kMillisecond));
  return buf;
}

std::string Decimals(double v, int places) {
  char text[32];
  // Text longer than 31 characters is cut to fit.
  std::snprintf(text, sizeof text, "%.*f", places, v);
  return text;
}

}  // namespace host
