// The song's instruments, synthesised from scratch. Every sample is 8-bit signed and normalised to
// the full range, and every one loops: sustained sounds over whole waveform periods, the others
// over a stretch of silence after their decay. Each loop ends 20 bytes before the sample does and
// those 20 bytes repeat the loop's first bytes, so a player that loops start..start+length and one
// that loops start..end-20 play the same sound.
#pragma once

#include "mod_file.hpp"

namespace compose {

// Playback rates of the ProTracker periods 428 (C-2) and 214 (C-3) and 127.
constexpr double kPaulaClock = 3546895.0;
constexpr double kRateC2 = kPaulaClock / 428.0;
constexpr double kRateC3 = kPaulaClock / 214.0;
constexpr double kRateA3 = kPaulaClock / 127.0;

// Drums: rendered for playback at C-3 (hats at A-3).
SampleData MakeKick();
SampleData MakeSnare();
SampleData MakeClosedHat();
SampleData MakeOpenHat();
SampleData MakeCrash();
SampleData MakeTom();    // pitched, played around C-2
SampleData MakeSwell();  // rising noise, 0.87 s at C-2

// Tonal instruments: a waveform period of 32 bytes (bass 64), so C-2 sounds one common pitch.
SampleData MakeBass();
SampleData MakeLead();
SampleData MakePad(bool minor);
SampleData MakeBell();
SampleData MakeChip();

}  // namespace compose
