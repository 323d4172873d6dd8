// The entry points a web page calls: run the intro or velmor with a command line as the native
// programs take it, press keys, stop the run, and read the picture last handed over.
#include <emscripten/emscripten.h>

#include <memory>
#include <sstream>
#include <string>

#include "web/web_session.hpp"

namespace {
std::unique_ptr<web::WebSession> g_session;
std::string g_error;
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

EMSCRIPTEN_KEEPALIVE void web_stop() {
  if (g_session) g_session->requestStop();
}

EMSCRIPTEN_KEEPALIVE double web_now() { return g_session ? g_session->emulatedSeconds() : 0.0; }

}  // extern "C"
