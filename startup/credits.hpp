// The credits and contact screen printed at the end of the intro.
#pragma once
#include <array>
#include <string_view>

// The twenty lines, in code page 437, each printed with a line break.
extern const std::array<std::string_view, 20> CreditsLines;
void PrintCredits();
