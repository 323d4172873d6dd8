// The PC's US keyboard (scan code set 1) as the host's keys map onto it: each physical key by its
// USB HID usage (what SDL's scancodes are) and its UI Events code name (what a browser's
// KeyboardEvent.code says), with the character it gives after Shift, Caps Lock, Ctrl and Alt, as
// the PC's BIOS stores it. Free of SDL, so that the window and the browser read the one table.
#pragma once
#include <optional>
#include <string_view>

#include "platform/keyboard.hpp"

namespace host {

struct KeyModifiers {
  bool shift = false, ctrl = false, alt = false, capsLock = false, numLock = false;
};

// The keystroke for the key with this USB HID usage (keyboard page), or nothing for a key the PC
// has not (Shift, Ctrl, Alt and the lock keys alone store nothing, as on the PC).
std::optional<pc::Keyboard::Key> PcKeyForUsage(int usage, const KeyModifiers& modifiers);
// The same for the key a browser names `code` ("KeyA", "ArrowLeft", "Numpad7").
std::optional<pc::Keyboard::Key> PcKeyForCode(std::string_view code, const KeyModifiers& modifiers);

}  // namespace host
