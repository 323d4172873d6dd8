// Host key presses as the PC's BIOS stores them: the scan code of the US keyboard (set 1) and the
// character, after Shift, Caps Lock, Ctrl and Alt. Shift, Ctrl, Alt and the lock keys alone
// store nothing, as on the PC.
#pragma once
#include <SDL.h>

#include <optional>

#include "host/kit/keys/host_keys.hpp"
#include "platform/keyboard.hpp"

namespace host {

std::optional<pc::Keyboard::Key> PcKeyFor(SDL_Scancode scancode, Uint16 modifiers);

// F11 and Alt+Enter switch between window and full screen; the program never sees them.
bool IsFullscreenToggle(SDL_Scancode scancode, Uint16 modifiers);

// The window's own keys (full screen, screenshots, recordings); none for a key of the program's.
HostKey HostKeyFor(SDL_Scancode scancode, Uint16 modifiers);

}  // namespace host
