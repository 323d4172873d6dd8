// The host's command line. Arguments that begin with "--" are host options and never reach DOS;
// a lone "--" passes everything after it to DOS verbatim; every other argument is part of the
// DOS command line, in order. DOS options are found by substring, so a host option such as
// --audio=/data/x must not leak through: an unknown "--" option is refused, never passed on.
// One table describes the host options of both programs, each row saying which takes it; it
// drives the parser and each program's --help.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/kit/options/units.hpp"
#include "platform/clock.hpp"
#include "platform/machine.hpp"

namespace host {

struct Screenshot {
  pc::Tick at = 0;  // emulated time
  std::string file;
  bool large = false;  // the 1600x1200 copy instead of the screen's own pixels
};

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// How the window enlarges the picture: sharp 4:3 (whole-number steps, then a linear fit), or
// whole-number steps only, which bend the aspect a little.
enum class ScaleMode : std::uint8_t { sharp, integer };
// The emulated display's refresh: the VGA's own, the host monitor's, or a given rate.
enum class RefreshMode : std::uint8_t { vga, display, fixed };

// The programs whose command lines the table reads.
enum class Program : std::uint8_t { mirkalon, velmor };

struct HostOptions {
  static constexpr int kDefaultAudioLatencyMs = 40;
  static constexpr int kDefaultVolumePercent = 100;
  // About 12 MiB each (a PC, its module, the encoder); far more jobs than cores only share the cores.
  static constexpr unsigned kMaxJobs = 64;

  std::string programName = "mirkalon";  // not an option: how notes name the program
  bool help = false;
  bool version = false;
  bool headless = false;
  bool exitOnEnd = false;
  bool fullscreen = false;
  std::optional<Size> window;  // the first window's inside; default: fitted to the desktop
  ScaleMode scale = ScaleMode::sharp;
  RefreshMode refresh = RefreshMode::vga;
  std::uint32_t refreshMilliHz = 0;  // fixed, or the display's once known; 0: the VGA's own
  int audioLatencyMs = kDefaultAudioLatencyMs;
  int volumePercent = kDefaultVolumePercent;
  bool stats = false;
  bool trace = false;     // velmor: a line per row
  bool loop = false;      // velmor: the song for ever
  bool info = false;      // velmor: what each module is, instead of playing
  bool pattern = false;   // velmor: each row's cells as it plays
  std::optional<bool> meters;  // velmor: channel levels on the terminal; unset: when it is wide
  bool shuffle = false;        // velmor: the list in a random order
  std::optional<std::uint64_t> shuffleSeed;  // velmor: that order from this number; unset: a new one
  bool repeat = false;         // velmor: the list again after its last module
  std::optional<unsigned> jobs;  // velmor: modules rendered into files at once; unset: one per core
  std::string videoFile;  // empty: no video
  Size videoSize{1280, 960};
  std::string captureDir = "capture";  // where the capture keys put their files
  std::optional<pc::Tick> until;       // stop the emulated PC at this emulated time
  std::vector<pc::Tick> keyAt;         // scripted key presses, emulated time
  std::vector<Screenshot> screenshots;
  std::string framesDir;  // empty: no frames
  std::string wavFile;    // empty: no recording
  std::string audioFile;  // what the speakers play, as a listening file; empty: none
  int audioRate = 48000;
  std::string dosDir;     // empty: the host's current directory
  std::string musicFile;  // empty: none mapped
  std::optional<std::uint32_t> memoryKiB;
  std::uint64_t videoBusBytesPerSecond = 0;  // 0: one 64000-byte screen per display refresh
  pc::CardConfig card;
};

struct CommandLine {
  HostOptions host;
  std::vector<std::string> dosArguments;
  std::string error;  // one line naming the offending argument; empty when the line is good
  bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name; an option of the other program is refused.
CommandLine ParseCommandLine(std::span<const std::string> arguments, Program program = Program::mirkalon);
CommandLine ParseCommandLine(int argc, char** argv, Program program = Program::mirkalon);

// What the writers of a set of sinks say of an output's name: why a listening file or a video of
// that name cannot be made (its format, no encoder), or nothing. Unset: nothing to say.
struct OutputChecks {
  std::function<std::optional<std::string>(const std::filesystem::path&)> listeningFile, video;
};

// Checks what the options name on the host: the DOS directory exists, the music file can be
// read, the output folders and files can be created, and `checks` take their names. Returns one
// line naming the first problem.
std::optional<std::string> CheckHostPaths(const HostOptions& options, const OutputChecks& checks);

// When an output of the options is the file `input` (`what`: the module played): the line that
// refuses it.
std::optional<std::string> OutputIsInput(const HostOptions& options, const std::string& input,
                                         std::string_view what = "the module being played");

// --wav and --audio name a file for each input by a pattern: "DIR/" names DIR/NAME plus
// `extension`, and every "%n" stands for the input's name without its extension.
bool IsRecordingPattern(const std::string& pattern);
std::string RecordingName(const std::string& pattern, const std::string& input, std::string_view extension);
// Puts `input`'s name into --wav's and --audio's patterns (.wav and .flac for "DIR/").
void PutInRecordingNames(HostOptions& options, const std::string& input);

// The file the intro plays: --music's, or its DOS directory's mirkalon.dat (any case), if there.
std::optional<std::filesystem::path> IntroMusic(const HostOptions& options);
// What a file is by its first bytes when plainly no MOD module ("this is a text file, not a MOD
// module"); nothing when it may be one.
std::optional<std::string> NotAModule(const std::filesystem::path& file);

// Whether `path` is the process's standard output ("-", /dev/stdout, or the file it goes to).
bool NamesStandardOutput(const std::string& path);
// Whether a capture goes to standard output: everything the program prints then goes to
// standard error, so that the stream stays whole.
bool CapturesToStandardOutput(const HostOptions& options);

// The machine the options describe, with the DOS command line. `listening`: someone hears the
// sound as it plays, so the card hands it over in short runs; so it does too for a video, whose
// sound takes a pause in the runs for the card's silence.
pc::MachineConfig MachineConfigFor(const CommandLine& line, bool listening = true);

// The card fitted as its settings read, for the lines about a card the player does not hear:
// "port 220h, IRQ 5, DMA 1", with a word on a line the player cannot take; nothing for no card.
std::optional<std::string> CardFittedText(const pc::CardConfig& card);

// The emulated display's refresh in Hz for these options (the VGA's 70.086 unless changed).
double RefreshHz(const HostOptions& options);

// The program's --help text: its options from the table, then the options its DOS side reads.
std::string HelpText(Program program);

// One host option as --help and the manual pages show it: its name without "--" (empty for the
// lone "--"), its value's placeholder (empty for a flag), what it does, and the heading of the
// group it starts (empty when it continues the one before).
struct OptionHelp {
  std::string_view name, value, help, section;
};
// The rows of the option table that `program` takes, in the table's order.
std::vector<OptionHelp> OptionsOf(Program program);

// An option the DOS side reads from its command line, as --help lists it.
struct DosOptionHelp {
  std::string_view name, help;
};
std::span<const DosOptionHelp> DosOptions();

// What --help and the manual pages both say of the files a run names and writes, one paragraph
// an entry, unwrapped.
std::vector<std::string_view> OutputNotes(Program program);
// What --help and velmor's manual page both say of its screen on a terminal, one paragraph an
// entry, unwrapped.
std::vector<std::string_view> VelmorScreenNotes();

}  // namespace host
