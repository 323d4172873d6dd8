// The intro's main block and its single exit path.
#pragma once
#include <string>

#include "platform/memory.hpp"

extern std::string DataFileName;      // the data file that holds the music
extern pc::FarPtr BackgroundBuffer;  // the background picture, restored into each frame

// The program's entry: starts everything in order, runs the show, ends through the credits.
void MirkalonMain();
// Fades out, stops the music, returns to text mode, prints the credits; exit code 0.
[[noreturn]] void ExitToCredits();
