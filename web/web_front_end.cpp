// The entry points a web page calls: run the intro or velmor with a command line as the native
// programs take it, press keys (read from the native programs' key tables), velmor's list and
// times as the native player has them, the screenshots of what the page shows as the native
// capture keys make them, and stop the run.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/kit/keys/velmor_keys.hpp"
#include "host/kit/picture/display_geometry.hpp"
#include "host/kit/keys/pc_keys.hpp"
#include "host/kit/keys/run_keys.hpp"
#include "host/kit/run/screenshot.hpp"
#include "host/kit/run/velmor_playlist.hpp"
#include "startup/velmor.hpp"
#include "web/web_session.hpp"
#include "web/web_sinks.hpp"

namespace {
std::unique_ptr<web::WebSession> g_session;
std::string g_error;

// A browser's modifier bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock.
host::KeyModifiers ModifiersFrom(int bits) {
  return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
}
}  // namespace

extern "C" {

// program: "mirkalon" or "velmor"; arguments: one per line; speakerRate: the page's audio rate,
// or 0 to run as fast as it computes; flags: 1 = velmor's progress line, 2 = a rendering of the
// speakers' sound at speakerRate (no frames; from the music's start). Returns the exit code, -1 when stopped, -2
// when the command line is refused (web_error says why).
EMSCRIPTEN_KEEPALIVE int web_run(const char* program, const char* arguments, int speakerRate, int flags) {
  web::RunSettings settings;
  settings.program = std::string_view(program) == "velmor" ? web::Program::velmor : web::Program::mirkalon;
  std::istringstream lines(arguments);
  for (std::string arg; std::getline(lines, arg);)
    if (!arg.empty()) settings.arguments.push_back(arg);
  settings.speakerRate = speakerRate;
  settings.velmorProgress = (flags & 1) != 0;
  settings.render = (flags & 2) != 0;
  g_session = std::make_unique<web::WebSession>(std::move(settings));
  const web::RunOutcome outcome = g_session->run();
  g_error = outcome.error;
  if (!outcome.error.empty()) return -2;
  return outcome.stopped ? -1 : outcome.exitCode;
}

EMSCRIPTEN_KEEPALIVE const char* web_error() { return g_error.c_str(); }

EMSCRIPTEN_KEEPALIVE void web_key(int scanCode, int ascii) {
  if (g_session) g_session->press({static_cast<std::uint8_t>(scanCode), static_cast<std::uint8_t>(ascii)});
}

// The PC keystroke for the browser's key `code` (KeyboardEvent.code) as the window maps its keys:
// scan code x 256 + character, or -1 for a key the PC has not.
EMSCRIPTEN_KEEPALIVE int web_pc_key(const char* code, int modifiers) {
  const auto key = host::PcKeyForCode(code, ModifiersFrom(modifiers));
  return key ? key->scanCode * 256 + key->ascii : -1;
}

// What velmor's keys make of the browser's key while a module plays: "pause", "quit", "nextFile",
// "previousFile" for the page to do, "player" for a key of the player's own (pressed here, into
// the run), or "" for none.
EMSCRIPTEN_KEEPALIVE const char* web_velmor_key(const char* code, int modifiers) {
  const auto pcKey = host::PcKeyForCode(code, ModifiersFrom(modifiers));
  const auto key = pcKey ? host::velmor::KeyForPcKey(*pcKey) : std::nullopt;
  if (!key) return "";
  if (const auto playerKey = host::velmor::PlayerKeyFor(*key)) {
    if (g_session) g_session->press(*playerKey);
    return "player";
  }
  switch (*key) {
    case host::velmor::Key::pause: return "pause";
    case host::velmor::Key::nextFile: return "nextFile";
    case host::velmor::Key::previousFile: return "previousFile";
    default: return "quit";
  }
}

// The window's whole-number steps for a screen of sw x sh in a target of w x h device pixels:
// x steps x 65536 + y steps.
EMSCRIPTEN_KEEPALIVE int web_integer_steps(int sw, int sh, int w, int h) {
  const host::Scale k = host::IntegerSteps(sw, sh, w, h);
  return k.x * 65536 + k.y;
}

// The key a click or tap presses, the one --key-at presses: scan code x 256 + character.
EMSCRIPTEN_KEEPALIVE int web_scripted_key() { return host::kScriptedKey.scanCode * 256 + host::kScriptedKey.ascii; }

// The module velmor plays after number `current` of `count` ended with `next` (0: it ended or
// was skipped, 1: the previous one was asked for, 2: playing stops; `current` -1: none played
// yet); -1: the list is over.
EMSCRIPTEN_KEEPALIVE int web_next_module(int current, int next, int count) {
  if (current < 0) return count > 0 ? 0 : -1;  // none played yet: the first
  const host::velmor::Next how = next == 1 ? host::velmor::Next::previous : next == 2 ? host::velmor::Next::stop : host::velmor::Next::following;
  const auto following = host::velmor::NextModule(static_cast<std::size_t>(std::max(current, 0)), how,
                                            static_cast<std::size_t>(std::max(count, 0)));
  return following ? static_cast<int>(*following) : -1;
}

// A time of whole tenths of a second as velmor's progress line writes it ("1:40.0").
EMSCRIPTEN_KEEPALIVE const char* web_tenths_text(double tenths) {
  static std::string text;
  text = TenthsText(static_cast<std::uint64_t>(std::max(tenths, 0.0)));
  return text.c_str();
}

// A screenshot of the width x height RGBA picture the page shows, into `file` of the page's file
// system, as a capture key writes one: the screen's own pixels with their shape, or with `large`
// the 1600x1200 copy at 4:3. Returns 1, or 0 when it cannot be written (web_error says why).
EMSCRIPTEN_KEEPALIVE int web_screenshot(const std::uint8_t* rgba, int width, int height, int large, const char* file) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = std::uint32_t{rgba[4 * i]} << 16 | std::uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2];
  web::PageFiles files;
  host::ScreenshotFile how;
  how.large = large != 0;
  if (host::WriteScreenshot(files, file, pixels.data(), width, height, how, &g_error)) return 1;
  return 0;
}

EMSCRIPTEN_KEEPALIVE void web_stop() {
  if (g_session) g_session->requestStop();
}

EMSCRIPTEN_KEEPALIVE double web_now() { return g_session ? g_session->emulatedSeconds() : 0.0; }

}  // extern "C"
