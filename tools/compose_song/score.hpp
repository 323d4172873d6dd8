// A small text notation for pattern tracks: one token per row, notes by name, effects as suffixes.
//
//   .          nothing in this row
//   A4 C#5 Bb3 a note (scientific pitch) on the track's instrument
//   ^          note cut at once (EC0)
//   suffixes   vNN volume (C, decimal), oHH sample offset (9, hex), uH / dH slide up / down (1 / 2, hex)
//              a suffix without a note is an effect on the sounding voice: "v20", "u2", "^"
//
// Drum tracks name a kit piece by letter instead of a note ("K", "Sv30", "TE3" for a tom at E3).
// Chord templates use degrees instead of notes (1 3 5 8) and are realised against a chord.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mod_file.hpp"

namespace compose {

[[noreturn]] void Fail(const std::string& what);

// An instrument played by note: tracker note C-1 sounds as lowestMidi.
struct Part {
  uint8_t instrument;
  int lowestMidi;
};

// A kit piece: a fixed note, or a pitched piece (toms) that takes its note from the token.
struct KitPiece {
  char letter;
  uint8_t instrument;
  uint16_t period;  // 0: the token carries a note, played on `pitched`
  Part pitched;
  uint8_t command = 0;  // an effect the piece always carries (ghost notes)
  uint8_t param = 0;
};

struct Chord {
  int pitchClass;  // 0 = C
  bool minor;
};

// Standard ProTracker periods of C-1 .. B-3 (finetune 0).
uint16_t PeriodOfTrackerNote(int index);
int ParsePitch(std::string_view name);  // "A4" -> 69
uint16_t PeriodFor(const Part& part, int midi);

void SetNote(PatternData& p, int row, int channel, uint8_t instrument, uint16_t period);
void SetEffect(PatternData& p, int row, int channel, uint8_t command, uint8_t param);

// Writes the tokens of `text` into `channel` from `row` on; returns the number of rows written.
int WriteTrack(PatternData& p, int channel, int row, std::string_view text, const Part& part);
int WriteDrums(PatternData& p, int channel, int row, std::string_view text, const std::vector<KitPiece>& kit);

// Replaces degree tokens by note names: the root is the chord's pitch class in lowMidi..lowMidi+11.
std::string Realize(std::string_view templ, const Chord& chord, int lowMidi);

std::vector<std::string> Tokens(std::string_view text);

}  // namespace compose
