// VELMOR, the stand-alone module player: the intro's player and card driver run as a DOS
// program of their own. It lives here beside the intro's main block because it is one too: a
// start-up order over the player's control interface, the driver and the console.
//
//   VELMOR module [/LOOP] [/TRACE] [/PROGRESS] [sound options]
//
// The module is the first argument that starts with neither "-" nor "/". /LOOP plays the song
// for ever instead of ending with it; /TRACE writes a line per row (position, pattern, row);
// /PROGRESS keeps one line up to date with the position, pattern, row and song time. The sound
// options are the player's own (-Ix, -Dx, -Axxx, -NOSOUND, -H for its help screen). A key ends
// playback. A module that cannot be opened or loaded ends the program with one line and exit
// code 1, before anything else is printed.
#pragma once
#include <optional>
#include <string>

// The program's entry.
void VelmorMain();

// Why the player could not load the module named `name` from the DOS directory, or nothing
// when it can: the checks the loader would otherwise meet as a run-time error stop.
std::optional<std::string> ModuleProblem(const std::string& name);
