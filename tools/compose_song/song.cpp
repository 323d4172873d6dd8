// "mirkalon", in A minor at speed 6, tempo 140 (four rows a beat, sixteen a bar).
//
// Channels: 1 drums, 2 melody (lead, bell, chip arpeggios), 3 bass, 4 pads, stabs or echo.
// Channels 1 and 3 sit on the same side in both common stereo layouts (1-2 | 3-4 and 1-4 | 2-3),
// so drums and bass never share a side.
//
// The title screen waits for row 49 of position 1, so position 1 builds over three bars and the
// drums, bass and a crash land on that row. The intro's show loops positions 2..25; position 25
// leads back into the groove of position 2, and position 26 is a slowing coda for players that
// play the song through.
#include "song.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include "score.hpp"
#include "synth.hpp"

namespace compose {
namespace {

enum Instrument : uint8_t {
  kKick = 1,
  kSnare,
  kHat,
  kOpenHat,
  kCrash,
  kTom,
  kBass,
  kLead,
  kPadMinor,
  kPadMajor,
  kBell,
  kChip,
  kSwell
};

constexpr int kDrumCh = 0, kMelodyCh = 1, kBassCh = 2, kPadCh = 3;
constexpr int kBar = 16;

const Part kLeadPart{kLead, 48};  // C-2 sounds as C4 on every 32-byte-period instrument
const Part kBellPart{kBell, 48};
const Part kChipPart{kChip, 48};
const Part kBassPart{kBass, 36};  // 64-byte period: C-2 sounds as C3
const Part kTomPart{kTom, 36};

const std::vector<KitPiece> kKit = {
    {'K', kKick, 214, {}, 0, 0},       {'k', kKick, 214, {}, 0xC, 40}, {'S', kSnare, 214, {}, 0, 0},
    {'s', kSnare, 214, {}, 0x9, 0x04},  // ghost: starts past the crack
    {'H', kHat, 127, {}, 0, 0},        {'h', kHat, 127, {}, 0xC, 22},  {'O', kOpenHat, 127, {}, 0, 0},
    {'X', kCrash, 214, {}, 0, 0},      {'T', kTom, 0, kTomPart, 0, 0}, {'W', kSwell, 428, {}, 0, 0},
};

const Chord kAm{9, true}, kF{5, false}, kC{0, false}, kG{7, false}, kEm{4, true}, kDm{2, true}, kE{4, false};
const std::vector<Chord> kMain = {kAm, kF, kC, kG};

// Drum bars.
constexpr const char* kBeat1 = "K . H . S . H . K . H K S . H h";
constexpr const char* kBeat2 = "K . H . S . H s K . H K S . O .";
constexpr const char* kBeat3 = "K . H K S . H . K . H . S . H s";
constexpr const char* kBeat4 = "K . O . S . H . K . O K S . H h";
constexpr const char* kCrashBeat = "X . . . S . H . K . H K S . H h";
constexpr const char* kFillSnare = "K . H . S . H . K . S s S s S S";
constexpr const char* kFillTom = "K . H . S . TE3 . TC3 . TA2 TA2 S S S S";
constexpr const char* kHalfBeat = "K . . . h . . . S . . . h . . h";
constexpr const char* kTicks = "h . . . h . . . h . . . h . h .";

// Chord templates (degrees of the bar's chord).
constexpr const char* kBassSync = "1 . . 1 . . 1 . 8 . . 1 . . 5 .";
constexpr const char* kBassDrive = "1 . 8 . 1 . 8 . 1 . 8 . 1 . 8 .";
constexpr const char* kBassLong = "1o04 . . . . . . . . . . . . . . .";
constexpr const char* kBassHalf = "1 . . . . . 1 . 8 . . . . . 1 .";
constexpr const char* kBellArp = "1 . . 5 . . 3 . 8 . . 5 . . 3 .";
constexpr const char* kChipArp = "1 5 8 5 3 5 8 5 1 5 8 5 3 5 8 5";
constexpr const char* kPadHold = "1o08 . . . . . . . . . . . . . . .";
constexpr const char* kPadSwell = "1 . . . . . . . . . . . . . . .";
constexpr const char* kStabs = "1o10 . ^ 1o10 ^ . 1o10 . ^ . 1o10 . ^ . 1o10 .";

constexpr int kBassLow = 40;  // bass roots E2..D#3
constexpr int kPadLow = 52;   // pad roots E3..D#4
constexpr int kArpLow = 60;   // arpeggio roots C4..B4

void CheckBar(int rows, const char* text) {
  if (rows != kBar) Fail(std::string("bar without 16 rows: ") + text);
}

void Drums(PatternData& p, int row, std::initializer_list<const char*> bars, int channel = kDrumCh) {
  for (const char* bar : bars) {
    CheckBar(WriteDrums(p, channel, row, bar, kKit), bar);
    row += kBar;
  }
}

void Melody(PatternData& p, int row, const Part& part, std::initializer_list<const char*> bars,
            int channel = kMelodyCh) {
  for (const char* bar : bars) {
    CheckBar(WriteTrack(p, channel, row, bar, part), bar);
    row += kBar;
  }
}

// One bar of `templ` per chord.
void OverChords(PatternData& p, int channel, int row, const char* templ, const std::vector<Chord>& chords,
                const Part& part, int low) {
  for (const Chord& c : chords) {
    const std::string text = Realize(templ, c, low);
    CheckBar(WriteTrack(p, channel, row, text, part), templ);
    row += kBar;
  }
}

void Bass(PatternData& p, int row, const char* templ, const std::vector<Chord>& chords) {
  OverChords(p, kBassCh, row, templ, chords, kBassPart, kBassLow);
}

void Pads(PatternData& p, int row, const char* templ, const std::vector<Chord>& chords) {
  for (const Chord& c : chords) {
    const Part pad{c.minor ? kPadMinor : kPadMajor, 48};
    OverChords(p, kPadCh, row, templ, {c}, pad, kPadLow);
    row += kBar;
  }
}

// Copies the notes and cuts of one channel onto another, `delay` rows later and quieter.
void Echo(PatternData& p, int from, int to, int delay, uint8_t volume) {
  for (int r = 0; r + delay < kRows; ++r) {
    const Cell c = p.rows[size_t(r)][size_t(from)];
    if (c.instrument != 0) {
      SetNote(p, r + delay, to, c.instrument, c.period);
      SetEffect(p, r + delay, to, 0xC, volume);
    } else if (c.command == 0xE && c.param == 0xC0) {
      SetEffect(p, r + delay, to, 0xE, 0xC0);
    }
  }
}

void Break(PatternData& p, int lastRow, int channel) { SetEffect(p, lastRow, channel, 0xD, 0); }

void Tempo(PatternData& p, int row, int channel, uint8_t value) { SetEffect(p, row, channel, 0xF, value); }

// Lead phrases of the main theme, one string per bar over Am F C G.
constexpr const char* kThemeA1[4] = {"E5 . . E5 . . D5 . C5 . . . D5 . E5 .", "F5 . . . . . E5 . C5 . . . . . A4 .",
                                     "G4 . . C5 . . E5 . G5 . . . E5 . C5 .", "D5 . . . . . B4 . D5 . . . . . . ."};
constexpr const char* kThemeA2[4] = {"E5 . . E5 . . D5 . C5 . . . B4 . C5 .", "A4 . . . . . C5 . F5 . . . E5 . C5 .",
                                     "E5 . . G5 . . E5 . D5 . . . C5 . D5 .", "B4 . . . . . C5 . D5 . . . . . . ."};
constexpr const char* kThemeA2Fall = "B4 . . . . . C5 . D5 . . . d2 d2 ^ .";

// Pattern 0, position 1: pads and bell under the title, a three-bar build, the drop on row 49.
PatternData Intro() {
  PatternData p;
  Tempo(p, 0, kDrumCh, 6);
  Tempo(p, 0, kBassCh, 140);
  Pads(p, 0, kPadSwell, {kAm});
  Pads(p, 16, kPadHold, {kF, kG});
  Pads(p, 48, "1o10 . . . . . . . . . . . . . . .", {kAm});
  WriteTrack(p, kMelodyCh, 0, Realize("1v20 . . 5v26 . . 3v32 . 8v36 . . 5 . . 3 .", kAm, kArpLow), kBellPart);
  OverChords(p, kMelodyCh, 16, kBellArp, {kF}, kBellPart, kArpLow);
  WriteTrack(p, kMelodyCh, 32, Realize("1 . . 5 . . 3 .", kG, kArpLow), kBellPart);
  Drums(p, 40, {"W . . . . . . . X . . . . . . ."}, kMelodyCh);
  // Snare roll rising to the drop; the bass holds G and glides up to A just before it.
  Drums(p, 32, {"Sv12 . . . Sv16 . . . Sv22 . Sv28 . Sv34 Sv40 Sv48 Sv58", "K . H . S . H . K . H K S . S S"});
  WriteTrack(p, kBassCh, 32, "G2o04 . . . . . . . . . u2 u2 u2 u2 u2 u2", kBassPart);
  Bass(p, 48, kBassSync, {kAm});
  return p;
}

// Patterns 1 and 2: the groove, with bell, then chip arpeggios.
PatternData Groove(bool chips) {
  PatternData p;
  if (chips) {
    Drums(p, 0, {kBeat2, kBeat1, kBeat2, kFillSnare});
    OverChords(p, kMelodyCh, 0, kChipArp, kMain, kChipPart, kArpLow);
    Bass(p, 0, kBassDrive, kMain);
  } else {
    Drums(p, 0, {kCrashBeat, kBeat2, kBeat1, kBeat3});
    Tempo(p, 0, kDrumCh, 140);  // the show comes back here after position 25
    OverChords(p, kMelodyCh, 0, kBellArp, kMain, kBellPart, kArpLow);
    Bass(p, 0, kBassSync, kMain);
  }
  Pads(p, 0, kPadHold, kMain);
  return p;
}

enum class Ending { Hold, SnareFill, TomFill };

// Patterns 3, 4, 5: the main theme with pads.
PatternData Theme(bool second, Ending ending) {
  PatternData p;
  const char* last = ending == Ending::Hold ? kBeat3 : ending == Ending::SnareFill ? kFillSnare : kFillTom;
  Drums(p, 0, {kBeat1, kBeat2, kBeat1, last});
  const char* const* phrase = second ? kThemeA2 : kThemeA1;
  Melody(p, 0, kLeadPart, {phrase[0], phrase[1], phrase[2], ending == Ending::TomFill ? kThemeA2Fall : phrase[3]});
  if (ending == Ending::TomFill) {
    // The last G glides down towards the F that opens the next section.
    Bass(p, 0, kBassSync, {kAm, kF, kC});
    WriteTrack(p, kBassCh, 48, Realize("1 . . 1 . . 1 . 8 . . 1 d2 d2 d2 d2", kG, kBassLow), kBassPart);
  } else {
    Bass(p, 0, kBassSync, kMain);
  }
  Pads(p, 0, kPadHold, kMain);
  return p;
}

// Patterns 6 and 7: the second theme, higher, over F G Em Am and F G Am E.
PatternData ThemeB(bool second) {
  PatternData p;
  Drums(p, 0, {kBeat4, kBeat2, kBeat4, second ? kFillSnare : kBeat3});
  if (second) {
    Melody(p, 0, kLeadPart,
           {"A5 . . . . . G5 . F5 . . . E5 . D5 .", "D5 . . . . . E5 . G5 . . . F5 . E5 .",
            "E5 . . . . . . . C5 . . . . . A4 .", "B4 . . . . . . . G#4 . . . . . B4 ."});
  } else {
    Melody(p, 0, kLeadPart,
           {"A5 . . . . . G5 . F5 . . . E5 . F5 .", "G5 . . . . . . . D5 . . . B4 . D5 .",
            "E5 . . . . . G5 . B5 . . . A5 . G5 .", "A5 . . . . . A5v24 . . A5v12 . . E5 . G5 ."});
  }
  const std::vector<Chord> chords = second ? std::vector<Chord>{kF, kG, kAm, kE} : std::vector<Chord>{kF, kG, kEm, kAm};
  Bass(p, 0, kBassDrive, chords);
  Pads(p, 0, kPadHold, chords);
  return p;
}

// Pattern 8: two bars on E, toms and a falling bass, broken off after row 32.
PatternData Fill() {
  PatternData p;
  Drums(p, 0, {"K . O . S . O . K . O K S . O .", "K . . . TE3 . TE3 . TC3 . TC3 . TA2 TA2 S S"});
  Melody(p, 0, kLeadPart, {"E5 . . D5 . . B4 . G#4 . . . B4 . . .", "E5 . . . . . . . d1 d1 d1 d1 ^ . . ."});
  Bass(p, 0, kBassDrive, {kE});
  WriteTrack(p, kBassCh, 16, "E2 . . . . . . . d3 d3 d3 d3 d3 d3 d3 d3", kBassPart);
  Pads(p, 0, kPadHold, {kE});
  Break(p, 31, kPadCh);
  return p;
}

// Patterns 9 and 10: the breakdown over Am F Dm E, bell then lead.
PatternData Breakdown(bool second) {
  PatternData p;
  const std::vector<Chord> chords = {kAm, kF, kDm, kE};
  if (second) {
    Drums(p, 0, {kHalfBeat, kHalfBeat, kHalfBeat, "K . . . S . . . S . S . S S S S"});
    Melody(p, 0, kLeadPart,
           {"E5v32 . . D5v36 . . C5v40 . . . . . B4 . C5 .", "A4 . . . . . C5 . . . . . F5 . E5 .",
            "D5 . . C5 . . D5 . F5 . . . A5 . . .", "G#5 . . . . . . . E5 . . . B4 . . ."});
    Bass(p, 0, kBassHalf, chords);
    Pads(p, 0, "1o04 . . . . . . . . . . . . . . .", chords);
  } else {
    Drums(p, 0, {"X . . . . . . . h . . . h . h .", kTicks, kTicks, kTicks});
    Melody(p, 0, kBellPart,
           {"A4 . . C5 . . E5 . . E5v16 . . D5 . C5 .", "C5 . . . . . A4 . . A4v16 . . F4 . A4 .",
            "D5 . . F5 . . A5 . . A5v16 . . G5 . F5 .", "E5 . . . . . E5v20 . G#4 . . . B4 . . B4v14"});
    Bass(p, 0, "1v30 . . . . . . . . . . . . . . .", chords);
    Pads(p, 0, kPadSwell, chords);
  }
  return p;
}

// Pattern 11: F and G with a snare roll, a rising swell and the bass gliding G to A; 32 rows.
PatternData Build() {
  PatternData p;
  Drums(p, 0,
        {"Sv16 . . . Sv20 . . . Sv24 . . . Sv28 . Sv32 .",
         "Sv36 . Sv40 . Sv44 . Sv48 . Sv52 Sv54 Sv56 Sv58 Sv60 Sv62 Sv64 Sv64"});
  OverChords(p, kMelodyCh, 0, kChipArp, {kF}, kChipPart, kArpLow);
  WriteTrack(p, kMelodyCh, 16, Realize("1 5 8 5 3 5 8 5", kG, kArpLow), kChipPart);
  WriteDrums(p, kMelodyCh, 24, "W . . . . . . .", kKit);
  Bass(p, 0, kBassDrive, {kF});
  WriteTrack(p, kBassCh, 16, Realize("1 . 8 . 1 . 8 . 1 . u2 u2 u2 u2 u2 u2", kG, kBassLow), kBassPart);
  Pads(p, 0, kPadHold, {kF, kG});
  Break(p, 31, kPadCh);
  return p;
}

// Patterns 12 and 13: the theme returns; first with an echo of the lead instead of pads.
PatternData Return(bool second) {
  PatternData p;
  if (second) {
    Drums(p, 0, {kBeat1, kBeat2, kBeat1, kFillSnare});
    Melody(p, 0, kLeadPart, {kThemeA2[0], kThemeA2[1], kThemeA2[2], kThemeA2[3]});
    Pads(p, 0, kPadHold, kMain);
  } else {
    Drums(p, 0, {kCrashBeat, kBeat2, kBeat1, kBeat3});
    Melody(p, 0, kLeadPart, {kThemeA1[0], kThemeA1[1], kThemeA1[2], kThemeA1[3]});
    SetEffect(p, 0, kPadCh, 0xE, 0xC0);  // stop the held pad under the crash
    Echo(p, kMelodyCh, kPadCh, 3, 20);
  }
  Bass(p, 0, kBassDrive, kMain);
  return p;
}

// Patterns 14 and 15: staccato chord stabs; chip arpeggios, then a variation of the theme.
PatternData Stabs(bool second) {
  PatternData p;
  Drums(p, 0, {kBeat1, kBeat2, kBeat1, second ? kFillTom : kBeat3});
  if (second) {
    Melody(p, 0, kLeadPart,
           {"A5 . . G5 . . E5 . . . G5 . A5 . . .", "F5 . . E5 . . C5 . . . E5 . F5 . . .",
            "G5 . . E5 . . C5 . . . D5 . E5 . . .", "D5 . . . . . B4 . . . D5 . B4 . G4 ."});
  } else {
    OverChords(p, kMelodyCh, 0, kChipArp, kMain, kChipPart, kArpLow);
  }
  Bass(p, 0, kBassSync, {kAm, kF, kC});
  WriteTrack(p, kBassCh, 48, Realize("1 . . 1 . . 1 . 8 . d1 d1 1 . 5 .", kG, kBassLow), kBassPart);
  Pads(p, 0, kStabs, kMain);
  return p;
}

// Patterns 17 and 18: the theme once more, over the stabs.
PatternData ThemeOverStabs(bool second) {
  PatternData p;
  Drums(p, 0, {kBeat2, kBeat1, kBeat2, second ? kFillSnare : kBeat3});
  const char* const* phrase = second ? kThemeA2 : kThemeA1;
  Melody(p, 0, kLeadPart, {phrase[0], phrase[1], phrase[2], phrase[3]});
  Bass(p, 0, kBassDrive, kMain);
  Pads(p, 0, kStabs, kMain);
  return p;
}

// Pattern 16, position 26: the coda, slowing down and fading on A minor.
PatternData Coda() {
  PatternData p;
  Drums(p, 0,
        {"X . . . . . . . . . . . . . . .", "K . . . . . . . . . . . . . . .", "K . . . . . . . K . . . . . . .",
         "X . . . . . . . . . . . . . . ."});
  Tempo(p, 0, kDrumCh, 140);
  Tempo(p, 32, kDrumCh, 130);
  Tempo(p, 40, kDrumCh, 120);
  Tempo(p, 48, kDrumCh, 110);
  Tempo(p, 56, kDrumCh, 100);
  Melody(p, 0, kLeadPart,
         {kThemeA1[0], "C5 . . . . . . . A4 . . . . . . .", "B4 . . . . . . . D5 . . . . . . .",
          "A4 . . . . . . . v28 . v20 . v12 . v6 ^"});
  const std::vector<Chord> chords = {kAm, kF, kG, kAm};
  Bass(p, 0, kBassLong, {kAm, kF, kG});
  WriteTrack(p, kBassCh, 48, Realize("1o04 . . . . . . . v36 . v28 . v18 . v8 ^", kAm, kBassLow), kBassPart);
  Pads(p, 0, kPadHold, {kAm, kF, kG});
  const Part minorPad{kPadMinor, 48};
  WriteTrack(p, kPadCh, 48, Realize("1o08 . . . . . . . v28 . v22 . v16 . v10 v4", kAm, kPadLow), minorPad);
  return p;
}

void AddCredits(ModuleData& m) {
  static constexpr const char* kLines[] = {"",
                                           "mirkalon",
                                           "music for the intro",
                                           "four channels",
                                           "all sounds made by",
                                           "tools/compose_song",
                                           "no samples were hurt",
                                           "",
                                           "a minor, tempo 140",
                                           "",
                                           "greetings to every",
                                           "tracker out there",
                                           "",
                                           "see you in the scene",
                                           "",
                                           "",
                                           "",
                                           ""};
  int slot = kSwell;  // the first free instrument slot is kSwell + 1
  for (const char* line : kLines) {
    if (++slot > kInstruments) break;
    m.samples[size_t(slot - 1)].name = line;
  }
}

}  // namespace

ModuleData BuildSong() {
  ModuleData m;
  m.title = "mirkalon";
  m.samples[kKick - 1] = MakeKick();
  m.samples[kSnare - 1] = MakeSnare();
  m.samples[kHat - 1] = MakeClosedHat();
  m.samples[kOpenHat - 1] = MakeOpenHat();
  m.samples[kCrash - 1] = MakeCrash();
  m.samples[kTom - 1] = MakeTom();
  m.samples[kBass - 1] = MakeBass();
  m.samples[kLead - 1] = MakeLead();
  m.samples[kPadMinor - 1] = MakePad(true);
  m.samples[kPadMajor - 1] = MakePad(false);
  m.samples[kBell - 1] = MakeBell();
  m.samples[kChip - 1] = MakeChip();
  m.samples[kSwell - 1] = MakeSwell();
  AddCredits(m);

  m.patterns = {
      Intro(),                         // 0
      Groove(false),                   // 1
      Groove(true),                    // 2
      Theme(false, Ending::Hold),      // 3
      Theme(true, Ending::SnareFill),  // 4
      Theme(true, Ending::TomFill),    // 5
      ThemeB(false),                   // 6
      ThemeB(true),                    // 7
      Fill(),                          // 8
      Breakdown(false),                // 9
      Breakdown(true),                 // 10
      Build(),                         // 11
      Return(false),                   // 12
      Return(true),                    // 13
      Stabs(false),                    // 14
      Stabs(true),                     // 15
      Coda(),                          // 16
      ThemeOverStabs(false),           // 17
      ThemeOverStabs(true),            // 18
  };
  m.order = {0, 1, 2, 3, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6, 7, 8, 17, 18, 12, 13, 11, 16};
  return m;
}

}  // namespace compose
