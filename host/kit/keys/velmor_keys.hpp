// velmor's keys while a module plays, whichever way they come in (a terminal's bytes, a PC key
// from the browser): the host's own (pause, quit, the files) and those the player takes from the
// PC's keyboard (positions, volume, loop), with the PC key the player reads for each.
#pragma once
#include <optional>
#include <string_view>

#include "platform/keyboard.hpp"

namespace host::velmor {

enum class Key { pause, quit, interrupt, nextPosition, previousPosition, nextFile, previousFile, louder, softer, loop };

// The key a typed character asks for (space, q, n, p, +, -, l and their capitals, Ctrl+C).
std::optional<Key> KeyForCharacter(unsigned char c);
// The key a PC keystroke asks for: the arrows by their scan codes, Escape quits, else its character.
std::optional<Key> KeyForPcKey(pc::Keyboard::Key key);
// The PC key the player reads for one of its keys; nothing for the host's own.
std::optional<pc::Keyboard::Key> PlayerKeyFor(Key key);

// The keys as --help and the manual page list them, one row a key or a pair that mirror each other.
struct KeyHelp {
  std::string_view keys;
  std::string_view what;
};
inline constexpr KeyHelp kKeyHelp[] = {
    {"space", "pause and resume (paused, any other key resumes with what it does)"},
    {"Left, Right", "the previous and the next position of the song"},
    {"n, p", "the next and the previous file"},
    {"+, -", "louder and softer"},
    {"l", "loop on and off"},
    {"q, Esc, Ctrl+C", "quit"},
};

}  // namespace host::velmor
