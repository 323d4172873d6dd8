// The keys the window keeps for itself, as DOS emulators have them: they switch full screen and
// take screenshots and recordings, and never reach the program. Ctrl+Alt+Fn is left alone, since
// Linux takes it to switch consoles.
#pragma once
#include <string_view>

namespace host {

enum class HostKey { none, fullscreen, screenshot, screenshotLarge, recordSound, recordCardSound, recordVideo };

struct HostKeyHelp {
  std::string_view keys;
  std::string_view what;
};

inline constexpr HostKeyHelp kHostKeyHelp[] = {
    {"F11, Alt+Enter", "full screen on and off"},
    {"Ctrl+F5", "screenshot of the screen's own pixels (320x200 PNG with its pixel shape)"},
    {"Alt+F5", "screenshot at 1600x1200, 4:3"},
    {"Ctrl+F6", "start or stop recording what you hear (16-bit 48 kHz WAV, as --audio)"},
    {"Alt+F6", "start or stop recording the card's own bytes (8-bit WAV at its rate, as --wav)"},
    {"Ctrl+F7", "start or stop recording a video with sound (needs ffmpeg)"},
    {"any other key", "a key for the program; closing the window is an Escape"},
};

}  // namespace host
