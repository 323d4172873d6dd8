/*
 * Sorts an SDL key press into an action of the window itself or a key for the emulated PC.
 * HostKeyFor tests the full-screen toggle before the capture keys. PcKeyFor filters out neither,
 * so a caller must ask HostKeyFor first and go on only when it gets none.
 */
#include "host/window/sdl_keys.hpp"

#include "host/kit/keys/pc_keys.hpp"

namespace host {

std::optional<pc::Keyboard::Key> PcKeyFor(SDL_Scancode scancode, Uint16 modifiers) {
  // SDL's scancodes are the keys' USB HID usages.
  const KeyModifiers m{(modifiers & KMOD_SHIFT) != 0, (modifiers & KMOD_CTRL) != 0, (modifiers & KMOD_ALT) != 0,
                       (modifiers & KMOD_CAPS) != 0, (modifiers & KMOD_NUM) != 0};
  return PcKeyForUsage(static_cast<int>(scancode), m);
}

bool IsFullscreenToggle(SDL_Scancode scancode, Uint16 modifiers) {
  if (scancode == SDL_SCANCODE_F11) return true;
  // Other modifiers held along with Alt change nothing here, so Ctrl+Alt+Enter toggles too.
  return (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) && (modifiers & KMOD_ALT);
}

HostKey HostKeyFor(SDL_Scancode scancode, Uint16 modifiers) {
  if (IsFullscreenToggle(scancode, modifiers)) return HostKey::fullscreen;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0, alt = (modifiers & KMOD_ALT) != 0;
  if (ctrl == alt) return HostKey::none;  // neither, or both (Ctrl+Alt+Fn belongs to the system)
  switch (scancode) {
    case SDL_SCANCODE_F5: return ctrl ? HostKey::screenshot : HostKey::screenshotLarge;
    case SDL_SCANCODE_F6: return ctrl ? HostKey::recordSound : HostKey::recordCardSound;
    case SDL_SCANCODE_F7: return ctrl ? HostKey::recordVideo : HostKey::none;
    default: return HostKey::none;
  }
}

}  // namespace host
