// The command line: sound options, the help screen and the no-sound request. An option is
// found anywhere inside an argument, and its value is read from the argument's third character,
// wherever the option stood.
#pragma once
#include <string>
#include <string_view>

#include "soundcard/card_state.hpp"  // SoundCard and NoSoundRequest, which the options set

// Reads arguments 1 to 10 once; a help option ends the program through ShowHelp.
void ParseCommandLine();
// Clears the screen, prints the help screen and ends the program with exit code 0.
[[noreturn]] void ShowHelp();
// `text` with a..z in capitals; every other byte, code page 437 letters included, unchanged.
std::string UpperCase(std::string_view text);
