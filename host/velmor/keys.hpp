// velmor's keys while a module plays, whichever way they come in (a terminal's bytes, a PC key
// from the browser): the host's own (pause, quit, the files) and those the player takes from the
// PC's keyboard (positions, volume, loop), with the PC key the player reads for each.
#pragma once
#include <optional>

#include "platform/keyboard.hpp"

namespace velmor {

enum class Key { pause, quit, interrupt, nextPosition, previousPosition, nextFile, previousFile, louder, softer, loop };

// The key a typed character asks for (space, q, n, p, +, -, l and their capitals, Ctrl+C).
std::optional<Key> KeyForCharacter(unsigned char c);
// The key a PC keystroke asks for: the arrows by their scan codes, Escape quits, else its character.
std::optional<Key> KeyForPcKey(pc::Keyboard::Key key);
// The PC key the player reads for one of its keys; nothing for the host's own.
std::optional<pc::Keyboard::Key> PlayerKeyFor(Key key);

}  // namespace velmor
