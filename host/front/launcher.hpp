// The intro's host main: reads the command line, answers --help, refuses bad input (one line,
// exit code 2, nothing started), builds the emulated PC and runs the program on it in a window
// where a display exists, otherwise headless with a one-line note.
#pragma once
#include <functional>
#include <string_view>

#include "host/kit/run/session.hpp"

namespace host {

// `connect` ties what the program tells its host to the run's captures.
int Launch(int argc, char** argv, const std::function<void()>& program, const ConnectCaptures& connect = {});

}  // namespace host
