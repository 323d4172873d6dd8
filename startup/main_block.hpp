// The intro's main block and its single exit path.
#pragma once
#include "startup/startup_state.hpp"  // DataFileName and BackgroundBuffer

// The program's entry: starts everything in order, runs the show, ends through the credits.
void MirkalonMain();
// Fades out, stops the music, returns to text mode, prints the credits; exit code 0.
[[noreturn]] void ExitToCredits();
