/*
 * Turns text tracks into pattern cells. `WriteTrack` and `WriteDrums` split the text into tokens,
 * one per row, work out a period and an optional effect for each, and store them through `SetNote`
 * and `SetEffect`. Those two refuse to replace what a cell already holds, so several calls can
 * fill one channel as long as they don't collide. `Realize` comes before this step: it turns chord
 * templates into text that `WriteTrack` can read. Malformed input ends the process through `Fail`,
 * so callers get no error value to check.
 */
#include "score.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace compose {

void Fail(const std::string& what) {
  std::fprintf(stderr, "compose_song: %s\n", what.c_str());
  std::exit(1);
}

namespace {

// Three octaves of twelve semitones, indexed from C-1. A higher note has a smaller period, and
// each octave halves it: 856, 428, 214 for the three Cs.
constexpr std::array<uint16_t, 36> kPeriods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                               428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                               214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

struct Suffixes {
  // Tells the caller that a suffix was present, which `WriteDrums` needs to choose between it and
  // the kit piece's own effect.
  bool any = false;
  uint8_t command = 0;
  uint8_t param = 0;
};

// At most two digits are accepted, so the result fits the one-byte parameter.
int HexValue(std::string_view digits, const std::string& token) {
  if (digits.empty() || digits.size() > 2) Fail("bad hex number in " + token);
  int v = 0;
  for (char c : digits) {
    v *= 16;
    if (c >= '0' && c <= '9')
      v += c - '0';
    else if (c >= 'a' && c <= 'f')
      v += c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v += c - 'A' + 10;
    else
      Fail("bad hex number in " + token);
  }
  return v;
}

int DecimalValue(std::string_view digits, const std::string& token) {
  if (digits.empty() || digits.size() > 2) Fail("bad number in " + token);
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') Fail("bad number in " + token);
    v = v * 10 + (c - '0');
  }
  return v;
}

// Parses the effect suffix that starts at `rest`; at most one effect per cell.
Suffixes ParseSuffixes(std::string_view rest, const std::string& token) {
  Suffixes s;
  if (rest.empty()) return s;
  s.any = true;
  const char kind = rest[0];
  const std::string_view digits = rest.substr(1);
  switch (kind) {
    case 'v': {
      const int v = DecimalValue(digits, token);
      if (v > 64) Fail("volume above 64 in " + token);
      s.command = 0xC;
      s.param = uint8_t(v);
      break;
    }
    case 'o':
      s.command = 0x9;
      s.param = uint8_t(HexValue(digits, token));
      break;
    case 'u':
      s.command = 0x1;
      s.param = uint8_t(HexValue(digits, token));
      break;
    case 'd':
      s.command = 0x2;
      s.param = uint8_t(HexValue(digits, token));
      break;
    default: Fail("unknown suffix in " + token);
  }
  if ((s.command == 1 || s.command == 2) && s.param == 0) Fail("slide of 0 in " + token);
  return s;
}

// Length of the note name at the start of `text` ("C#5" is 3), 0 when it is none.
size_t PitchLength(std::string_view text) {
  // Only capitals A to G start a note, so the lowercase suffix letters can't be mistaken for one.
  // The octave digit is required: "Bb3" gives 3, "B3" gives 2 and "B" gives 0.
  if (text.empty() || text[0] < 'A' || text[0] > 'G') return 0;
  size_t n = 1;
  if (n < text.size() && (text[n] == '#' || text[n] == 'b')) ++n;
  if (n < text.size() && text[n] >= '0' && text[n] <= '9') return n + 1;
  return 0;
}

// Returns true when the token is dealt with and the row is finished, false when it has to carry a
// note.
bool WriteEffectOnly(PatternData& p, int row, int channel, const std::string& token) {
  if (token == ".") return true;
  if (token == "^") {
    SetEffect(p, row, channel, 0xE, 0xC0);
    return true;
  }
  // Reading the first character is fine because `Tokens` yields no empty strings.
  if (token[0] == 'v' || token[0] == 'o' || token[0] == 'u' || token[0] == 'd') {
    const Suffixes s = ParseSuffixes(token, token);
    SetEffect(p, row, channel, s.command, s.param);
    return true;
  }
  return false;
}

void CheckRow(int row, const std::string& token) {
  if (row < 0 || row >= kRows) Fail("track runs past the pattern at " + token);
}

}  // namespace

std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '|')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\n' && text[j] != '|') ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

uint16_t PeriodOfTrackerNote(int index) {
  if (index < 0 || index >= int(kPeriods.size())) Fail("note outside C-1..B-3");
  return kPeriods[size_t(index)];
}

int ParsePitch(std::string_view name) {
  // Semitones above C, listed from A because the index is the letter minus 'A'.
  static constexpr std::array<int, 7> kSemitone = {9, 11, 0, 2, 4, 5, 7};  // A..G
  const size_t n = PitchLength(name);
  // The whole name must be a note, so callers cut off any suffix first.
  if (n == 0 || n != name.size()) Fail("bad note name " + std::string(name));
  int semitone = kSemitone[size_t(name[0] - 'A')];
  if (n == 3) semitone += name[1] == '#' ? 1 : -1;
  const int octave = name[n - 1] - '0';
  // The accidental is added before this sum, so it may cross an octave: Cb4 is 60 - 1 = 59, the
  // same as B3.
  return (octave + 1) * 12 + semitone;
}

// With `lowestMidi` 48, C4 (60) is index 12, period 428. Notes outside the 36 table entries fail.
uint16_t PeriodFor(const Part& part, int midi) { return PeriodOfTrackerNote(midi - part.lowestMidi); }

// Row and channel must already be in range, as the indexing isn't checked. The effect fields are
// left alone, so a note and its effect can be set in either order.
void SetNote(PatternData& p, int row, int channel, uint8_t instrument, uint16_t period) {
  Cell& c = p.rows[size_t(row)][size_t(channel)];
  if (c.instrument != 0 || c.period != 0) Fail("two notes in one cell");
  if (instrument == 0 || period == 0) Fail("a note needs an instrument and a period");
  c.instrument = instrument;
  c.period = period;
}

void SetEffect(PatternData& p, int row, int channel, uint8_t command, uint8_t param) {
  Cell& c = p.rows[size_t(row)][size_t(channel)];
  if (c.HasEffect()) Fail("two effects in one cell");
  c.command = command;
  c.param = param;
}

// The token's index is its row offset, so "." still uses up a row. The returned count lets callers
// check the length of a bar.
int WriteTrack(PatternData& p, int channel, int row, std::string_view text, const Part& part) {
  const std::vector<std::string> tokens = Tokens(text);
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string& t = tokens[k];
    const int r = row + int(k);
    CheckRow(r, t);
    if (WriteEffectOnly(p, r, channel, t)) continue;
    const size_t n = PitchLength(t);
    if (n == 0) Fail("bad token " + t);
    SetNote(p, r, channel, part.instrument, PeriodFor(part, ParsePitch(std::string_view(t).substr(0, n))));
    const Suffixes s = ParseSuffixes(std::string_view(t).substr(n), t);
    if (s.any) SetEffect(p, r, channel, s.command, s.param);
  }
  return int(tokens.size());
}

int WriteDrums(PatternData& p, int channel, int row, std::string_view text, const std::vector<KitPiece>& kit) {
  const std::vector<std::string> tokens = Tokens(text);
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string& t = tokens[k];
    const int r = row + int(k);
    CheckRow(r, t);
    // Effects are tried before the kit, so v, o, u and d can't serve as kit letters.
    if (WriteEffectOnly(p, r, channel, t)) continue;
    const KitPiece* piece = nullptr;
    // The search doesn't stop at a match: if a letter occurs twice, the later piece wins.
    for (const KitPiece& candidate : kit)
      if (candidate.letter == t[0]) piece = &candidate;
    if (piece == nullptr) Fail("unknown kit piece in " + t);
    std::string_view rest = std::string_view(t).substr(1);
    uint16_t period = piece->period;
    if (period == 0) {
      // For "TE3" on a part whose lowest note is 36, E3 is 52, index 16, period 339. What follows
      // the note is left for the suffix parser.
      const size_t n = PitchLength(rest);
      if (n == 0) Fail("pitched kit piece without a note: " + t);
      period = PeriodFor(piece->pitched, ParsePitch(rest.substr(0, n)));
      rest = rest.substr(n);
    }
    SetNote(p, r, channel, piece->instrument, period);
    const Suffixes s = ParseSuffixes(rest, t);
    // A cell holds one effect, so a written suffix replaces the one the piece carries.
    if (s.any)
      SetEffect(p, r, channel, s.command, s.param);
    else if (piece->command != 0)
      SetEffect(p, r, channel, piece->command, piece->param);
  }
  return int(tokens.size());
}

std::string Realize(std::string_view templ, const Chord& chord, int lowMidi) {
  static constexpr std::array<const char*, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};
  // Finds the lowest root at or above `lowMidi`: for A and 40 it is 45. The pitch class must be 0
  // to 11, or no note would match.
  int root = lowMidi;
  while (root % 12 != chord.pitchClass) ++root;
  std::string out;
  for (const std::string& t : Tokens(templ)) {
    // Stays -1 for tokens that aren't degrees, such as ".", "^" or "d2", which are copied
    // unchanged.
    int offset = -1;
    switch (t[0]) {
      case '1': offset = 0; break;
      case '3': offset = chord.minor ? 3 : 4; break;
      case '5': offset = 7; break;
      case '8': offset = 12; break;
      default: break;
    }
    if (!out.empty()) out += ' ';
    if (offset < 0) {
      out += t;
      continue;
    }
    const int midi = root + offset;
    out += kNames[size_t(midi % 12)];
    // Reverses the octave rule of `ParsePitch`: root 45 with degree 8 is 57, written "A3". The
    // rest of the token follows, so "1o04" becomes "A2o04".
    out += std::to_string(midi / 12 - 1);
    out += t.substr(1);
  }
  return out;
}

}  // namespace compose
