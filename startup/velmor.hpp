// VELMOR, the stand-alone module player: the intro's player and card driver run as a DOS
// program of their own. It lives here beside the intro's main block because it is one too: a
// start-up order over the player's control interface, the driver and the console.
//
// The host that starts it says what to play and how in VelmorSettings; the DOS command line
// holds the player's own sound options (-Ix, -Dx, -Axxx, -NOSOUND, -H for its help screen).
// While it plays, the right and left arrows move to the next and previous position, L turns
// looping on and off, + and - set the card's volume; any other key ends playback. A module that
// cannot be opened or loaded ends the program with one line and exit code 1, before anything
// else is printed; so does a card that has ended no sound block for two seconds.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr int VelmorChannels = 8;  // the most a module has

// Where the song is, each row: what the status line shows.
struct VelmorProgress {
  int position = 0, positions = 0;  // in the order list, 1-based; the song's length
  int pattern = 0, row = 0;
  int speed = 0, tempo = 0, channels = 0;
  // The time of this row in the song's one pass (after a jump or a seek as well), in whole tenths
  // of a second; counted on from the last such row for a row the pass does not play.
  std::uint64_t tenths = 0;
  std::uint64_t lengthTenths = 0;  // the one pass's length
  int volume = 0, mostVolume = 31;  // the card's volume as the player sets it, 0..mostVolume
  bool loop = false;                // the song goes round instead of ending
  // False: the same row once more, because a key changed the volume or the loop.
  bool newRow = true;
  // Each channel's peak in the block of this row, from the mixer's own voices: 0 silent, 255 a
  // full-scale sample at full volume. Channels past `channels` are 0; all are 0 unless the
  // settings ask for levels.
  std::array<std::uint8_t, VelmorChannels> levels{};
  // The row's cells as the pattern holds them: MOD's four bytes per channel.
  std::array<std::array<std::uint8_t, 4>, VelmorChannels> cells{};
};
// "position   3/31  pattern   4  row  1  speed  6 tempo 125  0:12.3 / 1:40.0  4 ch"
std::string ProgressLine(const VelmorProgress& progress);
// "1:40.0": minutes, seconds and tenths, as the progress line writes a time.
std::string TenthsText(std::uint64_t tenths);

// What the loaded module is, for a host that asked for it instead of playing.
struct VelmorSample {
  int number = 0;          // 1-based
  std::string name;        // the 22 stored bytes up to the first NUL (code page 437)
  std::uint32_t bytes = 0;  // the sample's length
  int volume = 0;
  std::uint32_t repeatStart = 0, repeatLength = 0;  // bytes
};
struct VelmorInfo {
  std::string title;      // the 20 stored bytes up to the first NUL, trailing blanks cut
  std::string signature;  // "M.K.", "FLT4", "8CHN"; empty for the 15-instrument layout
  int instruments = 0;    // 15 or 31
  int channels = 0, positions = 0, patterns = 0;
  std::uint64_t lengthTenths = 0;  // one pass, as the player plays it
  std::uint32_t rows = 0;          // rows of that pass
  int rate = 0;                    // the mixing rate the length was counted at
  std::vector<VelmorSample> samples;  // every instrument slot of the layout
};

struct VelmorSettings {
  std::string module;     // the module's DOS name in the current directory
  bool loop = false;      // play the song for ever instead of ending with it
  bool trace = false;     // a line per row: position, pattern, row
  bool progress = false;  // one line kept up to date with position, pattern, row and song time
  bool levels = false;    // the progress carries each channel's level (it costs a second mixing)
  // How messages name the module (the host's path as typed); empty: by `module`.
  std::string shownName;
  // The card the PC has, as its settings read ("port 220h, IRQ 5, DMA 1"): when set, a card that
  // does not answer, or whose blocks end unheard, ends the program with a line naming both.
  std::optional<std::string> cardFitted;
  // Where the lines of a failure go ("velmor: ..."); without it, to the console.
  std::function<void(const std::string&)> onError;
  // Where the progress goes, each row (nothing: take the last away, a line of the console
  // follows); without it, ProgressLine to the console after a carriage return.
  std::function<void(const std::optional<VelmorProgress>&)> onProgress;
  // Print the card's status line (a host playing a list says it for the first module only).
  bool cardStatus = true;
  // The card's volume to start at, 0..31, as + and - leave it (a list keeps it from one module
  // to the next); unset: what the sound start-up sets.
  std::optional<int> volume;
  // When set: load the module, hand over what it is, and end with code 0 without a card or a
  // sound; a module that cannot be loaded fails as it would for playing.
  std::function<void(const VelmorInfo&)> onInfo;
};

// The program's entry.
void VelmorMain(const VelmorSettings& settings);

// Why the player could not load the module named `name` from the DOS directory ("not a module:
// ..."), or nothing when it can: the checks the loader would otherwise meet as a run-time error
// stop.
std::optional<std::string> ModuleProblem(const std::string& name);

// After the card's setup: why the player will hear nothing of it ("the card's test block raised
// no interrupt", "no card answered at these settings..."), or nothing when it will. `cardFitted`:
// the PC has a card, so one that does not answer is a fault.
std::optional<std::string> CardUnheard(bool cardFitted);
// The settings on both sides of an unheard card, for the line that says so: "the player uses
// port 220h, IRQ 7, DMA 1; the card fitted is set to port 220h, IRQ 5, DMA 1 (see -I, -D and -A)".
std::string UnheardCardSettings(const std::optional<std::string>& cardFitted);
// Emulated time with no sound block ended after which the card is taken as unheard.
inline constexpr std::uint32_t UnheardAfterMs = 2000;
