// The keys a run presses on the program's keyboard, as the BIOS stores them, for every front end:
// the scripted key (--key-at, a click or tap on the page), Ctrl+C from a terminal, and the Escape
// that asks a program to end as closing the window does.
#pragma once
#include "platform/keyboard.hpp"

namespace host {

constexpr pc::Keyboard::Key kScriptedKey{0x39, ' '};
constexpr pc::Keyboard::Key kCtrlC{0x2E, 0x03};
constexpr pc::Keyboard::Key kEscape{0x01, 0x1B};

}  // namespace host
