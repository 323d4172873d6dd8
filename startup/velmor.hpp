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
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Where the song is, each row: what the progress line shows.
struct VelmorProgress {
  int position = 0, positions = 0;  // in the order list, 1-based; the song's length
  int pattern = 0, row = 0;
  int speed = 0, tempo = 0, channels = 0;
  std::uint64_t tenths = 0;        // time heard of the song's one pass, in whole tenths of a second
  std::uint64_t lengthTenths = 0;  // the one pass's length
};
// "position   3/31  pattern   4  row  1  speed  6 tempo 125  0:12.3 / 1:40.0  4 ch"
std::string ProgressLine(const VelmorProgress& progress);
// "1:40.0": minutes, seconds and tenths, as the progress line writes a time.
std::string TenthsText(std::uint64_t tenths);

struct VelmorSettings {
  std::string module;     // the module's DOS name in the current directory
  bool loop = false;      // play the song for ever instead of ending with it
  bool trace = false;     // a line per row: position, pattern, row
  bool progress = false;  // one line kept up to date with position, pattern, row and song time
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
