// The start-up steps that run in text mode before the show: the speed-test pause, the options,
// the card and its status line, then the music loaded from the data file and started.
#pragma once

// Speed test, options, sound start-up and the card's status line; the help option ends here.
void TextModeStartup();
// Writes the speed-test message and waits for 71 ends of vertical retrace.
void SpeedTest();
// Waits until the next vertical retrace has begun and ended.
void WaitFrame();
// Loads the module from DataFileName and starts it, or prints the load error and ends the
// program with exit code 0.
void LoadMusicData();
