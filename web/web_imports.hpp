// The page's side of a run: the imports of the WebAssembly module (web_imports.js), each calling
// a handler the page put on Module.page (see site/machine.js).
#pragma once
#include <cstdint>

extern "C" {
// Emulated time now; returns how far the run may go before it asks again. The page may
// suspend the run here until its audio clock has caught up.
double web_wait(double seconds);
// A frame scanned out at emulated time `seconds`, as RGBA.
void web_frame(double seconds, const std::uint8_t* rgba, int width, int height);
// Interleaved stereo floats for the speakers, at the page's rate.
void web_audio(const float* stereo, int frames);
// A rendering's interleaved 16-bit stereo, as a listening file holds it.
void web_pcm(const std::int16_t* stereo, int frames);
// Console text as UTF-8: the program's console and the host's lines.
void web_console(const char* text, int bytes);
// velmor's progress, each row (shown 0: take it away), with its line as the terminal shows it:
// the volume of `mostVolume`, the loop, whether it is a new row (0: a key changed the volume or
// the loop), and `levels`, eight channels' peaks 0..255 from the mixer's voices.
void web_progress(int shown, int position, int positions, int pattern, int row, int speed, int tempo, int channels,
                  double tenths, double lengthTenths, int volume, int mostVolume, int loop, int newRow,
                  const std::uint8_t* levels, const char* line);
// What velmor --info found the module to be, as JSON (host/kit/run/velmor_screen.hpp, InfoJson).
void web_info(const char* json);
}
