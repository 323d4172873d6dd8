// The show in mode 13h: the title until the music reaches its mark, then the vector-ball scene
// with the scroller until a key is pressed.
#pragma once

// Returns when a key has ended the main loop; a key during the title ends the program.
void RunShow();
