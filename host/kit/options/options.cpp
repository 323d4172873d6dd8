/*
 * Turns a command line into host options and a DOS argument list, checks the paths in them,
 * derives the emulated PC's configuration and prints the help. One table of options drives both
 * parsing and help: the parser looks a name up, tests whether the program takes it and whether it
 * has a value, and lets the row's function store the result. Errors travel as text, and the first
 * one found ends the work. The path checks read file names as they stand, so recording patterns
 * have to be replaced by real names before them.
 */
#include "host/kit/options/options.hpp"

#include "host/kit/files/output_file.hpp"
#include "host/kit/modules/module_format.hpp"
#include "host/kit/keys/velmor_keys.hpp"
#include "host/kit/keys/host_keys.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

namespace fs = std::filesystem;

// Why a value was refused, completing "--name=value: ".
using Apply = bool (*)(HostOptions&, std::string_view value, std::string& why);

// Which programs take an option.
constexpr std::uint8_t kMirkalon = 1 << static_cast<int>(Program::mirkalon);
constexpr std::uint8_t kVelmor = 1 << static_cast<int>(Program::velmor);
constexpr std::uint8_t kBoth = kMirkalon | kVelmor;

// One row of the option table. The value placeholder also sets the syntax: when it is empty,
// ParseCommandLine refuses "=value", and when it is not, a value is required.
struct OptionSpec {
  std::string_view name;   // without the leading "--"
  std::string_view value;  // the value's placeholder; empty for a flag
  std::string_view help;
  // Null marks a row that is only listed in the help; Find passes over it, so it is never called.
  Apply apply;
  // One bit for each program, tested against 1 shifted by the program's enum value.
  std::uint8_t programs = kBoth;
  std::string_view section = {};  // starts a group of options in --help
};

// A number made of digits alone, with nothing before or after. A value too large for T is refused
// and not wrapped. Since signs are refused, a signed T never comes out negative, and callers need
// no test for values below zero.
template <class T>
std::optional<T> Decimal(std::string_view text) {
  T v{};
  // from_chars would take a minus for a signed type, so "-0" would pass without this test.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // For "12x" the conversion succeeds but stops at the x, so the end has to be compared as well.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The 0x prefix is optional: "220" and "0x220" both give 0x220, which is 544.
std::optional<std::uint32_t> Hex(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t v = 0;
  // Tested after the prefix is gone, so that "0x" alone and "0x-5" are refused too.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Wraps ParseSeconds for the option table: it supplies the one refusal text shared by the timed
// options, and leaves out untouched when it fails.
bool Seconds(std::string_view text, pc::Tick& out, std::string& why) {
  const auto t = ParseSeconds(text);
  if (!t) {
    why = "SECONDS must be a non-negative decimal number of seconds (such as 12 or 2.5)";
    return false;
  }
  out = *t;
  return true;
}

// Needed because "--wav=" does have a value, an empty one, and so passes the parser's own test.
// The word in what is the placeholder, giving "FILE must not be empty".
bool NonEmpty(std::string_view text, std::string& target, std::string& why, std::string_view what) {
  if (text.empty()) {
    why = std::string(what) + " must not be empty";
    return false;
  }
  target = std::string(text);
  return true;
}

// "WxH" within the given bounds; `even` for sizes a video encoder needs in pairs of pixels.
bool Dimensions(std::string_view text, Size& out, Size least, Size most, bool even, std::string& why) {
  // Splits at the first x of either case: "640x480" gives 640 and 480. In "640x480x2" the second
  // part is "480x2", which Decimal refuses. Without an x both halves stay empty.
  const auto x = text.find_first_of("xX");
  const auto w = x == std::string_view::npos ? std::nullopt : Decimal<int>(text.substr(0, x));
  const auto h = x == std::string_view::npos ? std::nullopt : Decimal<int>(text.substr(x + 1));
  // The tests for a missing number come first, so the later ones can read both values. The bounds
  // themselves are allowed.
  if (!w || !h || *w < least.w || *h < least.h || *w > most.w || *h > most.h || (even && (*w % 2 || *h % 2))) {
    why = "expected WIDTHxHEIGHT from " + std::to_string(least.w) + "x" + std::to_string(least.h) + " to " +
          std::to_string(most.w) + "x" + std::to_string(most.h) + (even ? ", both even" : "");
    return false;
  }
  out = {*w, *h};
  return true;
}

// "60" or "59.94" as millihertz.
std::optional<std::uint32_t> MilliHertz(std::string_view text) {
  // Without a dot the position is npos and substr takes the whole text, so "60" needs no case of
  // its own.
  const auto dot = text.find('.');
  const auto whole = Decimal<std::uint32_t>(text.substr(0, dot));
  // The limit keeps the multiplication well inside 32 bits: the largest result is 1000.999, or
  // 1000999.
  if (!whole || *whole > 1000) return std::nullopt;
  std::uint32_t milli = *whole * 1000;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    // "60." is refused, and so is a fourth decimal, which would be finer than a millihertz.
    if (fraction.empty() || fraction.size() > 3) return std::nullopt;
    // The weight of the first decimal; it goes 100, 10, 1. "59.94" adds 9 x 100 and 4 x 10 to
    // 59000, giving 59940.
    std::uint32_t scale = 100;
    for (char c : fraction) {
      if (c < '0' || c > '9') return std::nullopt;
      milli += static_cast<std::uint32_t>(c - '0') * scale;
      scale /= 10;
    }
  }
  return milli;
}

// Shared by both screenshot options, which differ in the large flag. The picture is added to the
// list only when time and name have both passed, so a refused value leaves no half-filled entry.
bool ScreenshotAt(std::string_view v, bool large, HostOptions& o, std::string& why) {
  // The first colon ends the time, so a file name may hold colons of its own: "12:a:b.png" names
  // a:b.png.
  const auto colon = v.find(':');
  if (colon == std::string_view::npos || colon + 1 == v.size()) {
    why = "expected SECONDS:FILE";
    return false;
  }
  Screenshot s;
  if (!Seconds(v.substr(0, colon), s.at, why)) return false;
  s.file = std::string(v.substr(colon + 1));
  // A picture is a PNG whatever its name says: a name that says otherwise would mislead.
  std::string ext = std::filesystem::path(s.file).extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold in a non-ASCII name.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A name that NamedDescriptor takes for a descriptor has no extension to go by, so it is let
  // through.
  if (ext != ".png" && !NamedDescriptor(s.file)) {
    why = "a screenshot is a PNG picture: the file's name must end in .png";
    return false;
  }
  s.large = large;
  o.screenshots.push_back(std::move(s));
  return true;
}

// The order here is the order in the help, and a section title holds until a row gives another. A
// lambda without captures converts to the plain function pointer in Apply. Where a flag is set to
// true, the assignment's own value serves as the "accepted" result. Options given twice are
// applied in turn, so for single values the last one counts.
constexpr OptionSpec kOptions[] = {
    {"help", "", "show this help and exit",
     [](HostOptions& o, std::string_view, std::string&) { return o.help = true; }},
    {"version", "", "show the program's name and version and exit",
     [](HostOptions& o, std::string_view, std::string&) { return o.version = true; }},
    {"headless", "", "run without a window or speakers, as fast as the host computes",
     [](HostOptions& o, std::string_view, std::string&) { return o.headless = true; }},

    {"trace", "", "print one line per row: position, pattern, row",
     [](HostOptions& o, std::string_view, std::string&) { return o.trace = true; }, kVelmor, "Playing:"},
    {"loop", "", "play the song for ever (into files or headless: until --until)",
     [](HostOptions& o, std::string_view, std::string&) { return o.loop = true; }, kVelmor},
    {"no-loop", "", "stop when the song ends or goes back to a row it has played (the default)",
     [](HostOptions& o, std::string_view, std::string&) {
       // Set and returned separately: returning the assignment would return false, which the
       // parser reads as a refusal.
       o.loop = false;
       return true;
     },
     kVelmor},
    {"info", "",
     "print what each module is (title, format, channels, positions, length, sample names) and exit",
     [](HostOptions& o, std::string_view, std::string&) { return o.info = true; }, kVelmor},
    {"pattern", "", "show each row as it plays, tracker style: note, sample and effect of every channel",
     [](HostOptions& o, std::string_view, std::string&) { return o.pattern = true; }, kVelmor},
    {"meters", "", "show each channel's level on the terminal, however narrow (default: on one of 64 columns or more)",
     [](HostOptions& o, std::string_view, std::string&) {
       o.meters = true;
       return true;
     },
     kVelmor},
    {"no-meters", "", "no channel levels on the terminal",
     [](HostOptions& o, std::string_view, std::string&) {
       // As with --no-loop, the stored false must not become the result.
       o.meters = false;
       return true;
     },
     kVelmor},
    {"shuffle", "", "play the modules in a random order, a new one each run",
     [](HostOptions& o, std::string_view, std::string&) { return o.shuffle = true; }, kVelmor},
    {"shuffle-seed", "N", "play the modules in the random order that the number N gives (the same each run)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto n = Decimal<std::uint64_t>(v);
       if (!n) {
         why = "N must be a whole number";
         return false;
       }
       // A seed turns shuffling on by itself, so --shuffle need not be given with it.
       o.shuffle = true;
       o.shuffleSeed = *n;
       return true;
     },
     kVelmor},
    {"repeat", "", "play the list again after its last module, for ever (live only)",
     [](HostOptions& o, std::string_view, std::string&) { return o.repeat = true; }, kVelmor},
    {"jobs", "N",
     "render N modules into files at once, each on a PC of its own, 1..64 (default: one per core; 1: one after "
     "another, each with its progress line)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto n = Decimal<unsigned>(v);
       // The empty result is tested first, since reading it would be undefined. Zero is refused
       // here, so a stored count is at least 1.
       if (!n || *n < 1 || *n > HostOptions::kMaxJobs) {
         why = "N must be a whole number from 1 to " + std::to_string(HostOptions::kMaxJobs);
         return false;
       }
       o.jobs = *n;
       return true;
     },
     kVelmor},

    {"fullscreen", "", "start in full screen (F11 or Alt+Enter switches)",
     [](HostOptions& o, std::string_view, std::string&) { return o.fullscreen = true; }, kMirkalon, "Window:"},
    {"window", "WxH",
     "the window's size (default: the largest of 640x480, 960x720, 1280x960 within 4/5 of the desktop)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       Size size;
       // Odd sizes such as 641x481 pass here, unlike for --video-size.
       if (!Dimensions(v, size, {320, 240}, {16384, 16384}, false, why)) return false;
       o.window = size;
       return true;
     },
     kMirkalon},
    {"scale", "sharp|integer",
     "sharp: 4:3 with crisp pixels (default); integer: whole-number steps only, which bend the aspect a little",
     [](HostOptions& o, std::string_view v, std::string& why) {
       // Matched exactly, so "Sharp" is refused; o.scale keeps its earlier value then.
       if (v == "sharp")
         o.scale = ScaleMode::sharp;
       else if (v == "integer")
         o.scale = ScaleMode::integer;
       else {
         why = "the scaling is sharp or integer";
         return false;
       }
       return true;
     },
     kMirkalon},
    {"refresh", "vga|display|HZ",
     "the emulated display's refresh: the VGA's 70.086 Hz (default), the monitor's own for perfectly even "
     "motion, or HZ",
     [](HostOptions& o, std::string_view v, std::string& why) {
       if (v == "vga") {
         o.refresh = RefreshMode::vga;
         // Cleared so that "--refresh=60 --refresh=vga" ends at the VGA's rate: MachineConfigFor
         // and RefreshHz look at this number and not at the mode.
         o.refreshMilliHz = 0;
       } else if (v == "display") {
         o.refresh = RefreshMode::display;
         // Zero here too, so while no other rate is put in, MachineConfigFor and RefreshHz use the
         // VGA's timing for this mode.
         o.refreshMilliHz = 0;
       } else if (const auto mhz = MilliHertz(v); mhz && *mhz >= 24'000 && *mhz <= 500'000) {
         // The bounds are in millihertz and belong to the range: "59.94" arrives as 59940 and
         // passes, while "23.976" arrives as 23976 and is refused.
         o.refresh = RefreshMode::fixed;
         o.refreshMilliHz = *mhz;
       } else {
         why = "the refresh is vga, display, or a rate from 24 to 500 Hz";
         return false;
       }
       return true;
     },
     kMirkalon},
    {"exit-on-end", "", "close the window as soon as the program ends",
     [](HostOptions& o, std::string_view, std::string&) { return o.exitOnEnd = true; }, kMirkalon},

    {"volume", "PERCENT",
     "speaker volume, 0..400 (default 100: the card's line output raised by 20 dB, as through amplified speakers)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto p = Decimal<int>(v);
       // There is no test below 0, because Decimal has refused a minus sign already. Zero itself
       // is allowed.
       if (!p || *p > 400) {
         why = "PERCENT must be a whole number from 0 to 400";
         return false;
       }
       o.volumePercent = *p;
       return true;
     },
     kBoth, "Sound:"},
    {"audio-latency", "MS", "sound's delay from the card to the speakers, 10..500 ms (default 40)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto ms = Decimal<int>(v);
       if (!ms || *ms < 10 || *ms > 500) {
         why = "MS must be a whole number from 10 to 500";
         return false;
       }
       o.audioLatencyMs = *ms;
       return true;
     }},

    {"video", "FILE", "record the show with its sound into FILE (.mp4, .mkv, .mov or .webm) through ffmpeg",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.videoFile, why, "FILE"); },
     kMirkalon, "Capture:"},
    {"video-size", "WxH", "the video's picture size (default 1280x960)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       // The true asks for even sizes: 1280x960 passes and 1281x960 does not.
       return Dimensions(v, o.videoSize, {320, 240}, {7680, 5760}, true, why);
     },
     kMirkalon},
    {"wav", "FILE",
     "record exactly what the card plays into FILE (8-bit, at the card's rate); without a window or speakers, "
     "as fast as the host computes",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.wavFile, why, "FILE"); }, kBoth,
     "Capture:"},
    {"audio", "FILE",
     "record what the speakers play into FILE: 16-bit, at 48000 Hz unless --audio-rate, as .wav, .flac or .ogg by its "
     "extension, or - for WAV on standard output",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.audioFile, why, "FILE"); }},
    {"audio-rate", "HZ", "the listening file's rate, 8000..192000 (default 48000)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto hz = Decimal<int>(v);
       if (!hz || *hz < 8000 || *hz > 192000) {
         why = "HZ must be a whole number from 8000 to 192000";
         return false;
       }
       o.audioRate = *hz;
       return true;
     }},
    {"screenshot", "SECONDS:FILE",
     "write the frame shown at this emulated time as a PNG of the screen's own pixels, 320x200 with its pixel "
     "shape (repeatable)",
     [](HostOptions& o, std::string_view v, std::string& why) { return ScreenshotAt(v, false, o, why); }, kMirkalon},
    {"screenshot-4x3", "SECONDS:FILE", "the same as a 1600x1200 PNG, 4:3 (each 320x200 pixel 5x6) (repeatable)",
     [](HostOptions& o, std::string_view v, std::string& why) { return ScreenshotAt(v, true, o, why); }, kMirkalon},
    {"frames", "DIR", "write every displayed frame into DIR as frame-NNNNNN.png",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.framesDir, why, "DIR"); },
     kMirkalon},
    {"capture-dir", "DIR", "where the capture keys put their files (default capture, made when needed)",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.captureDir, why, "DIR"); },
     kMirkalon},
    {"stats", "", "at the end, print frames drawn and shown, frame times, sound latency and underruns",
     [](HostOptions& o, std::string_view, std::string&) { return o.stats = true; }},

    {"until", "SECONDS", "stop the emulated PC at this emulated time (the program is abandoned)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       pc::Tick t;
       if (!Seconds(v, t, why)) return false;
       o.until = t;
       return true;
     },
     kBoth, "Script (emulated time):"},
    {"key-at", "SECONDS", "press a key at this emulated time (repeatable)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       pc::Tick t;
       if (!Seconds(v, t, why)) return false;
       // Kept in the order given; the times are not sorted here.
       o.keyAt.push_back(t);
       return true;
     }},

    {"dos-dir", "DIR",
     "the DOS current directory (default: the current directory; when that holds no mirkalon.dat and no --music "
     "is given, the installed song's folder)",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.dosDir, why, "DIR"); }, kMirkalon,
     "The emulated PC:"},
    {"music", "FILE", "show FILE to the program as mirkalon.dat in its directory",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.musicFile, why, "FILE"); },
     kMirkalon},
    {"memory", "KB", "heap left to the program, in KiB (64..544, default 450)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto kb = Decimal<std::uint32_t>(v);
       if (!kb || *kb < pc::MachineConfig::kMinHeapKiB || *kb > pc::MachineConfig::kMaxHeapKiB) {
         // The message is built from the constants, while the help line holds them as fixed text.
         // The assertion below the table stops the build if the two part.
         why = "KB must be a whole number from " + std::to_string(pc::MachineConfig::kMinHeapKiB) + " to " +
               std::to_string(pc::MachineConfig::kMaxHeapKiB);
         return false;
       }
       o.memoryKiB = *kb;
       return true;
     },
     kBoth, "The emulated PC:"},
    {"video-bus", "BYTES_PER_SECOND", "video bus bandwidth (default: one 64000-byte screen per refresh)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto rate = Decimal<std::uint64_t>(v);
       // Zero is a number to Decimal, so it needs a test of its own.
       if (!rate || *rate == 0 || *rate > 1'000'000'000'000ULL) {
         why = "BYTES_PER_SECOND must be a whole number from 1 to 1000000000000";
         return false;
       }
       o.videoBusBytesPerSecond = *rate;
       return true;
     },
     kMirkalon},
    {"card", "none|sb|pro|sb16", "the sound card fitted (default sb16)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       // Names are compared exactly, capitals included: "sb16" is found and "SB16" is refused.
       static constexpr std::pair<std::string_view, pc::CardModel> kModels[] = {{"none", pc::CardModel::none},
                                                                                {"sb", pc::CardModel::sb},
                                                                                {"pro", pc::CardModel::pro},
                                                                                {"sb16", pc::CardModel::sb16}};
       for (const auto& [name, model] : kModels)
         if (v == name) {
           o.card.model = model;
           return true;
         }
       why = "the card is one of none, sb, pro, sb16";
       return false;
     }},
    {"card-port", "HEX", "the card's base port, 200..280 in steps of 10 (default 220)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto port = Hex(v);
       // Range and step are hexadecimal, as is the text: "210" passes, while "215" leaves 5 when
       // divided by 0x10 and is refused. The upper bound also means that the cast to 16 bits below
       // loses nothing.
       if (!port || *port < 0x200 || *port > 0x280 || *port % 0x10 != 0) {
         why = "the port is hexadecimal, 200 to 280 in steps of 10";
         return false;
       }
       o.card.port = static_cast<std::uint16_t>(*port);
       return true;
     }},
    {"card-irq", "2|3|5|7|10", "the card's interrupt line (default 5)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto irq = Decimal<unsigned>(v);
       // 10 is accepted as a line the card can have, although the player cannot take it;
       // CardFittedText adds that remark.
       if (!irq || (*irq != 2 && *irq != 3 && *irq != 5 && *irq != 7 && *irq != 10)) {
         why = "the interrupt line is one of 2, 3, 5, 7, 10";
         return false;
       }
       o.card.irq = static_cast<std::uint8_t>(*irq);
       return true;
     }},
    {"card-dma", "0|1|3", "the card's 8-bit DMA channel (default 1)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto dma = Decimal<unsigned>(v);
       // A list and not a range, because 2 lies between the allowed channels and is refused.
       if (!dma || (*dma != 0 && *dma != 1 && *dma != 3)) {
         why = "the DMA channel is one of 0, 1, 3";
         return false;
       }
       o.card.dma = static_cast<std::uint8_t>(*dma);
       return true;
     }},
    // Listed for --help; a lone "--" is handled before the table is consulted.
    {"", "", "pass everything after it to DOS unchanged", nullptr},
};

// The --jobs help line quotes it.
static_assert(HostOptions::kMaxJobs == 64);
// The --memory help line quotes these.
static_assert(pc::MachineConfig::kMinHeapKiB == 64 && pc::MachineConfig::kMaxHeapKiB == 544 &&
              pc::MachineConfig::kDefaultHeapKiB == 450);

// Looks for the exact name, with no abbreviations. Skipping rows without a function matters for
// "--=x": its name is empty and would otherwise match the row of the lone --, whose function is
// null.
const OptionSpec* Find(std::string_view name) {
  for (const auto& entry : kOptions)
    if (entry.apply && entry.name == name) return &entry;
  return nullptr;
}

const char* ProgramName(Program p) { return p == Program::mirkalon ? "mirkalon" : "velmor"; }

}  // namespace

// Reads the arguments from left to right and stops at the first error. The result then still holds
// the options applied before it, so a caller has to look at error before using the rest.
CommandLine ParseCommandLine(std::span<const std::string> arguments, Program program) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // Tested before the prefix, which a lone -- would match as well. All that follows goes to DOS
    // untouched, even something like "--wav=x".
    if (arg == "--") {
      line.dosArguments.insert(line.dosArguments.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               arguments.end());
      break;
    }
    // One dash is not enough for a host option, so "-I7" and module names land here, in their
    // original order.
    if (!arg.starts_with("--")) {
      line.dosArguments.push_back(arg);
      continue;
    }
    const std::string_view body = std::string_view(arg).substr(2);
    // The first equals sign splits name and value, so "--wav=a=b.wav" names the file a=b.wav. With
    // none, the whole body is the name.
    const auto eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    const OptionSpec* entry = Find(name);
    if (!entry) {
      line.error = "unknown host option " + arg + " (see --help)";
      return line;
    }
    // The option exists but belongs to the other program, so the message can name that one instead
    // of calling the option unknown. This relies on there being two programs: the one not running
    // is the other.
    if (!(entry->programs & (1 << static_cast<int>(program)))) {
      const Program other = program == Program::mirkalon ? Program::velmor : Program::mirkalon;
      line.error = arg + ": --" + std::string(name) + " is an option of " + ProgramName(other) + ", not of " +
                   ProgramName(program) + " (see --help)";
      return line;
    }
    // Records whether the sign was there, not whether text follows it. So "--headless=" is refused
    // for having a value, and "--wav=" goes on to NonEmpty.
    const bool hasValue = eq != std::string_view::npos;
    if (entry->value.empty() && hasValue) {
      line.error = arg + ": --" + std::string(name) + " takes no value";
      return line;
    }
    if (!entry->value.empty() && !hasValue) {
      line.error = arg + ": needs a value (--" + std::string(name) + "=" + std::string(entry->value) + ")";
      return line;
    }
    std::string why;
    // The row's function writes straight into line.host. A flag gets an empty value, which its
    // function ignores.
    if (!entry->apply(line.host, hasValue ? body.substr(eq + 1) : std::string_view{}, why)) {
      line.error = arg + ": " + why;
      return line;
    }
  }
  return line;
}

CommandLine ParseCommandLine(int argc, char** argv, Program program) {
  std::vector<std::string> arguments;
  // Starts at 1 because argv[0] is the program's own name.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return ParseCommandLine(arguments, program);
}

// Guards a file that is read from being overwritten by a capture. It returns the complaint,
// starting with the option that names the file, or nothing. The caller's words in what complete
// "that is ...", so one check serves several kinds of input.
std::optional<std::string> OutputIsInput(const HostOptions& o, const std::string& input, std::string_view what) {
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--wav", &o.wavFile}, {"--audio", &o.audioFile}, {"--video", &o.videoFile}};
  for (const auto& [name, file] : outputs)
    if (!file->empty() && SameFile(*file, input))
      return std::string(name) + "=" + *file + ": that is " + std::string(what) + "; it is never written over";
  // The message quotes whichever of the two screenshot options was used, with .. in place of the
  // time. These names need no test for being empty, as ScreenshotAt refuses an empty one.
  for (const auto& shot : o.screenshots)
    if (SameFile(shot.file, input))
      return std::string(shot.large ? "--screenshot-4x3" : "--screenshot") + "=..:" + shot.file + ": that is " +
             std::string(what) + "; it is never written over";
  return std::nullopt;
}

// Tells a name that varies with the module, such as "out/" or "%n-take.wav", from a fixed one such
// as "song.wav".
bool IsRecordingPattern(const std::string& pattern) {
  return (!pattern.empty() && pattern.back() == '/') || pattern.find("%n") != std::string::npos;
}

// For the input music/song.mod, "out/" with .wav gives out/song.wav, and "%n-take.wav" gives
// song-take.wav. The extension is added only after a folder; otherwise the pattern brings its own.
// A pattern with neither form comes back unchanged.
std::string RecordingName(const std::string& pattern, const std::string& input, std::string_view extension) {
  // The folder and the last extension are dropped, so a.b.mod keeps the stem a.b.
  const std::string stem = std::filesystem::path(input).stem().string();
  if (!pattern.empty() && pattern.back() == '/') return pattern + stem + std::string(extension);
  std::string name;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // At the last character compare sees just that one, which cannot equal the two of %n, so a
    // closing % is copied as text.
    if (pattern.compare(i, 2, "%n") == 0) {
      name += stem;
      // Together with the loop's own step this passes over both characters of %n.
      ++i;
    } else {
      name += pattern[i];
    }
  }
  return name;
}

// Overwrites the patterns in place, so they are gone afterwards: a second call with another module
// would find a finished name and leave it. Several modules therefore need a fresh copy of the
// options each.
void PutInRecordingNames(HostOptions& o, const std::string& input) {
  if (!o.wavFile.empty()) o.wavFile = RecordingName(o.wavFile, input, ".wav");
  if (!o.audioFile.empty()) o.audioFile = RecordingName(o.audioFile, input, ".flac");
}

// Finds the file that the intro will read, without opening it. A --music file wins and is returned
// even if it does not exist; otherwise the DOS directory is searched, and nothing is returned when
// no name fits.
std::optional<std::filesystem::path> IntroMusic(const HostOptions& o) {
  if (!o.musicFile.empty()) return fs::path(o.musicFile);
  // The DOS side finds its file by a name of any case, as the emulated DOS does.
  const fs::path folder = o.dosDir.empty() ? fs::path(".") : fs::path(o.dosDir);
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty range and not an exception,
  // so the search just finds nothing.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The folder's own spelling is returned, such as MIRKALON.DAT, because the host's file system
    // may tell capitals apart.
    if (name == "mirkalon.dat") return entry.path();
  }
  return std::nullopt;
}

// Looks at the start of the file alone and returns the reason it is refused, without the option's
// name, which the caller puts before it. Nothing returned means that no objection was found, not
// that the file is a module.
std::optional<std::string> NotAModule(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> head(velmor::kFormatHeadBytes);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer leaves zeros behind its end, which would count as content, so
  // the head is cut to what was read. A file that could not be opened gives an empty head.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  // A module's header holds its song length, never 0: a head of zeros is no module (a sparse file).
  if (head.size() >= 600 && std::all_of(head.begin(), head.end(), [](std::uint8_t b) { return b == 0; }))
    return std::string("this holds only zero bytes where a module's header would be, not a MOD module");
  // The wording depends on the kind found. "an XM module" is followed by ", not a MOD module", but
  // that would contradict itself for a MOD of another kind, so there the text says that the player
  // does not play it.
  if (const auto format = velmor::RecogniseForeignFormat(head))
    return "this is " + format->what +
           (format->what.find("MOD module") != std::string::npos ? ", which the player does not play"
                                                                 : ", not a MOD module");
  return std::nullopt;
}

namespace {

// Whether two outputs name one file: the same name, or names of the same file or descriptor.
bool SameOutput(const std::string& a, const std::string& b) {
  // An empty name means that the option was not given, so two of them are not a clash.
  if (a.empty() || b.empty()) return false;
  const auto da = NamedDescriptor(a), db = NamedDescriptor(b);
  // Once either name is a descriptor, this comparison decides: equal descriptors match, while a
  // descriptor and a plain name do not.
  if (da || db) return da == db;
  std::error_code ec;
  // weakly_canonical accepts paths whose last parts do not exist yet, as is usual for a capture
  // before it is made.
  const fs::path ca = fs::weakly_canonical(a, ec), cb = fs::weakly_canonical(b, ec);
  return ca == cb || SameFile(a, b);
}

// A frame of an earlier run in the frame folder: the first found.
std::optional<std::string> FrameIn(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The first six characters and the last four are fixed, so more than 10 means at least one
    // digit. In "frame-000012.png", 16 long, the first character that is no digit is at 12, which
    // is 16 - 4. In "frame-1a.png" it is at 7 and not at 8, so that name is passed over. The
    // number of digits does not matter.
    if (name.size() > 10 && name.starts_with("frame-") && name.ends_with(".png") &&
        name.find_first_not_of("0123456789", 6) == name.size() - 4)
      return name;
  }
  return std::nullopt;
}

}  // namespace

// Returns the first complaint, led by the option it concerns, or nothing when all passes. It also
// changes the disk: the --frames folder is created here, and stays even if a later check fails.
// The functions in checks may be empty, and those tests are then left out.
std::optional<std::string> CheckHostPaths(const HostOptions& o, const OutputChecks& checks) {
  std::error_code ec;
  if (!o.dosDir.empty() && !fs::is_directory(o.dosDir, ec)) return "--dos-dir=" + o.dosDir + ": no such directory";
  if (!o.musicFile.empty()) {
    // By its type first: opening a FIFO or a device to read would wait, or take what is not a file.
    const fs::file_status type = fs::status(o.musicFile, ec);
    // Both tests read the status fetched above and do not ask the file system again.
    if (!fs::exists(type)) return "--music=" + o.musicFile + ": no such file";
    if (!fs::is_regular_file(type))
      return "--music=" + o.musicFile + ": not a regular file (a directory, FIFO or device)";
    // Existing is not enough: the file may lack read permission, which opening it shows.
    std::ifstream probe(o.musicFile, std::ios::binary);
    if (!probe) return "--music=" + o.musicFile + ": cannot read this file";
    if (const auto same = OutputIsInput(o, o.musicFile)) return same;
    if (const auto why = NotAModule(o.musicFile)) return "--music=" + o.musicFile + ": " + *why;
  }
  // The intro's own music in its DOS directory is as safe from its outputs as --music's file.
  if (o.programName == "mirkalon" && o.musicFile.empty())
    if (const auto music = IntroMusic(o))
      if (const auto same = OutputIsInput(o, music->string(), "the intro's music (" + music->string() + ")"))
        return same;
  {
    // Each pair is compared once, as j starts after i. Options not given are empty, and SameOutput
    // never matches those.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--wav", &o.wavFile}, {"--audio", &o.audioFile}, {"--video", &o.videoFile}};
    for (std::size_t i = 0; i < std::size(outputs); ++i)
      for (std::size_t j = i + 1; j < std::size(outputs); ++j)
        if (SameOutput(*outputs[i].second, *outputs[j].second))
          return std::string(outputs[j].first) + "=" + *outputs[j].second + ": " + outputs[i].first +
                 " names the same file; each capture needs a file of its own";
  }
  if (!o.framesDir.empty()) {
    // The result is judged by is_directory and not by this call, which also reports false for a
    // folder that was there before.
    fs::create_directories(o.framesDir, ec);
    if (!fs::is_directory(o.framesDir, ec)) return "--frames=" + o.framesDir + ": cannot create this directory";
    // Frames of two runs in one folder would be one sequence that is neither: a folder that
    // holds frames is refused, and no frame is ever written over.
    if (const auto frame = FrameIn(o.framesDir))
      return "--frames=" + o.framesDir + ": already holds frames (" + *frame +
             "); name another folder, or remove them first";
  }
  // Output files are checked by their folders: the files themselves are written later.
  auto folderOk = [&](const std::string& file) {
    // A plain name such as a.wav has an empty parent, meaning the current folder, and passes.
    const fs::path parent = fs::path(file).parent_path();
    return parent.empty() || fs::is_directory(parent, ec);
  };
  for (const auto& s : o.screenshots)
    if (!folderOk(s.file)) return "--screenshot=..:" + s.file + ": no such directory for this file";
  if (!o.wavFile.empty() && !folderOk(o.wavFile)) return "--wav=" + o.wavFile + ": no such directory for this file";
  if (!o.videoFile.empty() && !folderOk(o.videoFile))
    return "--video=" + o.videoFile + ": no such directory for this file";
  if (!o.audioFile.empty()) {
    // Asked first, so that a name it refuses is reported as such before its folder is looked at.
    if (checks.listeningFile)
      if (const auto why = checks.listeningFile(o.audioFile)) return "--audio=" + o.audioFile + ": " + *why;
    // Standard output is exempt, since it is open already and needs no folder.
    if (!NamesStandardOutput(o.audioFile) && !folderOk(o.audioFile))
      return "--audio=" + o.audioFile + ": no such directory for this file";
  }
  if (!o.videoFile.empty() && checks.video)
    if (const auto why = checks.video(o.videoFile)) return "--video=" + o.videoFile + ": " + *why;
  // What a target is (a folder, a planted link, a block device) is refused before anything starts.
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--wav", &o.wavFile}, {"--audio", &o.audioFile}, {"--video", &o.videoFile}};
  // Comes after the folder checks, so a missing folder is reported in their plainer words.
  for (const auto& [name, file] : outputs)
    if (!file->empty())
      if (const auto why = OutputFile::WhyNot(*file)) return std::string(name) + "=" + *file + ": " + *why;
  for (const auto& shot : o.screenshots)
    if (const auto why = OutputFile::WhyNot(shot.file))
      return std::string(shot.large ? "--screenshot-4x3" : "--screenshot") + "=..:" + shot.file + ": " + *why;
  return std::nullopt;
}

// True for a name of descriptor 1, and for a path that leads to what standard output is connected
// to. With "> out.wav" in the shell, --audio=out.wav counts too.
bool NamesStandardOutput(const std::string& path) {
  if (NamedDescriptor(path) == 1) return true;
  struct stat target {};
  struct stat out {};
  // Device and inode are compared together, because inode numbers are unique only within one
  // device. If the path does not exist, stat fails and the answer is false.
  return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && target.st_dev == out.st_dev &&
         target.st_ino == out.st_ino;
}

// Looks at the three recordings; screenshots are not considered.
bool CapturesToStandardOutput(const HostOptions& o) {
  for (const std::string* file : {&o.wavFile, &o.videoFile, &o.audioFile})
    if (!file->empty() && NamesStandardOutput(*file)) return true;
  return false;
}

// Translates the parsed line into the emulated PC's settings. A value that was not given leaves
// the configuration's own default in place where there is one. No paths are checked here.
pc::MachineConfig MachineConfigFor(const CommandLine& line, bool listening) {
  const HostOptions& o = line.host;
  pc::MachineConfig c;
  // Listening, --video and --audio each choose the live run; --wav alone, with nobody listening,
  // gets the file run.
  c.soundRun = listening || !o.videoFile.empty() || !o.audioFile.empty() ? pc::MachineConfig::kLiveSoundRun
                                                                         : pc::MachineConfig::kFileSoundRun;
  if (o.memoryKiB) c.heapKiB = *o.memoryKiB;
  c.videoBusBytesPerSecond = o.videoBusBytesPerSecond;
  // The frame time is kept as a fraction, in nanoseconds: 10^12 divided by millihertz. At 60000
  // that is 16666666.67 ns, or 1/60 s, and the fraction avoids rounding it. Zero keeps the VGA's
  // own timing and also never becomes a divisor.
  if (o.refreshMilliHz > 0) c.vgaTiming = pc::Vga::Timing{1'000'000'000'000LL, o.refreshMilliHz};
  c.dosDirectory = o.dosDir.empty() ? fs::path(".") : fs::path(o.dosDir);
  if (!o.musicFile.empty()) c.mappedFile = fs::path(o.musicFile);
  c.mappedFileName = "mirkalon.dat";  // the name --music shows its file as
  c.arguments = line.dosArguments;
  c.card = o.card;
  return c;
}

namespace {

// One line of --help: the name in a column of 30, the text wrapped at 100 columns.
std::string Entry(std::string left, std::string_view help) {
  constexpr std::size_t kColumn = 30, kWidth = 100;
  // A name that fills the column leaves no gap before the text, so it gets a line to itself. "
  // --video-bus=BYTES_PER_SECOND" is exactly 30 long and does.
  if (left.size() < kColumn)
    left.resize(kColumn, ' ');
  else
    left += "\n" + std::string(kColumn, ' ');
  std::size_t used = kColumn;
  while (!help.empty()) {
    std::size_t take = help.size();
    if (used + take > kWidth) {
      // Looks at one character more than the 70 that fit, so a word ending exactly at the edge is
      // kept whole when a space follows it.
      const std::size_t space = help.substr(0, kWidth - used + 1).rfind(' ');
      // A first word wider than the line is not cut; it runs over the edge up to its next space,
      // or to the end of the text.
      take = space == std::string_view::npos || space == 0 ? help.find(' ') : space;
      if (take == std::string_view::npos) take = help.size();
    }
    left += std::string(help.substr(0, take));
    // The space at the break is dropped afterwards, so that the next line starts in the column.
    help.remove_prefix(take);
    while (!help.empty() && help.front() == ' ') help.remove_prefix(1);
    if (!help.empty()) {
      left += "\n" + std::string(kColumn, ' ');
      used = kColumn;
    }
  }
  return left + "\n";
}

// A paragraph of --help, wrapped at 100 columns.
std::string Paragraph(std::string_view text) {
  // Wraps as Entry does, but from the left edge and with the full 100 characters on each line.
  constexpr std::size_t kWidth = 100;
  std::string out;
  while (!text.empty()) {
    std::size_t take = text.size();
    if (take > kWidth) {
      const std::size_t space = text.substr(0, kWidth + 1).rfind(' ');
      take = space == std::string_view::npos || space == 0 ? text.find(' ') : space;
      if (take == std::string_view::npos) take = text.size();
    }
    // The pieces end in a line break, the last one too, so the caller adds none. An empty text
    // gives an empty result, with no blank line.
    out += std::string(text.substr(0, take)) + "\n";
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return out;
}

}  // namespace

// Shared by the help and the manual page. Each element is one paragraph without a line break,
// which the callers add in their own way. The views point to string literals, so they stay valid
// after the return.
std::vector<std::string_view> VelmorScreenNotes() {
  return {"On a terminal, standard error shows each channel's level (on 64 columns or more, or with --meters) above "
          "one line kept up to date: position/total, pattern, row, speed and tempo, the song's time at that row "
          "(after a seek as well) / its length, the volume (of 31), loop on or off, and paused.",
          "--pattern adds each row as it plays: position, pattern and row, then each channel's note, sample and "
          "effect, as in ProTracker (C-1 is period 856; samples in decimal, effects in hexadecimal; blanks as "
          "--- .. ...).",
          "--shuffle and --shuffle-seed choose the order once: --repeat plays the list again in that order."};
}

// The note about incomplete files is last in both lists. HelpText depends on that for velmor: it
// holds the last note back and prints it at the very end, so a new note belongs before it.
std::vector<std::string_view> OutputNotes(Program program) {
  constexpr std::string_view kIncomplete =
      "A file that was there is replaced only by a complete one: a capture cut short (a full disk), of a program "
      "that failed, or taken after the program ended goes beside it as NAME.incomplete.EXT.";
  if (program == Program::velmor)
    return {"With several modules, --wav and --audio name one file per module: --wav=DIR/ writes DIR/NAME.wav, "
            "--audio=DIR/ DIR/NAME.flac, and %n in a name stands for the module's name.",
            "Into files, --jobs modules render at once (one per core unless given), each on a PC of its own, the files "
            "the same to the byte as one after another. Standard output gets a line for each module as it finishes "
            "(N/TOTAL FILES (MODULE, SECONDS)), standard error a bar when it is a terminal; a module that fails is "
            "named and the others go on (exit code 1). Two modules that would write one file are refused before any "
            "runs.",
            kIncomplete};
  return {"--wav=DIR/ writes DIR/NAME.wav, --audio=DIR/ DIR/NAME.flac, and %n in a name stands for the music's name "
          "(mirkalon, or --music's file without its extension).",
          kIncomplete};
}

// For the default card this gives "port 220h, IRQ 5, DMA 1". Without a card there is nothing to
// describe, and the result is empty.
std::optional<std::string> CardFittedText(const pc::CardConfig& card) {
  if (card.model == pc::CardModel::none) return std::nullopt;
  char text[64];
  // The port is printed in hexadecimal, the form in which --card-port takes it. snprintf keeps the
  // text within the buffer.
  std::snprintf(text, sizeof text, "port %Xh, IRQ %u, DMA %u", card.port, card.irq, card.dma);
  std::string line = text;
  // The player takes only the first interrupt controller's lines.
  if (card.irq >= 8)
    line += ", and IRQ " + std::to_string(card.irq) +
            " is a line of the second interrupt controller, which the player cannot take: it takes IRQ 2, 3, 5 or 7";
  return line;
}

// The rate in Hz for both kinds of setting: 59940 millihertz gives 59.94. It follows the same rule
// as MachineConfigFor, so the number told and the timing used agree.
double RefreshHz(const HostOptions& o) {
  if (o.refreshMilliHz > 0) return o.refreshMilliHz / 1000.0;
  // The VGA's frame time is a fraction in nanoseconds, so the rate is 1e9 times its denominator
  // over its numerator.
  return static_cast<double>(pc::Vga::kFrameDen) * 1e9 / static_cast<double>(pc::Vga::kFrameNumNs);
}

// The rows that one program takes, in table order, for callers outside this file. The lone -- is
// among them with an empty name, which a caller has to expect.
std::vector<OptionHelp> OptionsOf(Program program) {
  std::vector<OptionHelp> rows;
  for (const auto& entry : kOptions)
    if (!entry.help.empty() && (entry.programs & (1 << static_cast<int>(program))))
      rows.push_back({entry.name, entry.value, entry.help, entry.section});
  return rows;
}

std::span<const DosOptionHelp> DosOptions() {
  // Static, because the returned span refers to the array and must outlive the call.
  static constexpr DosOptionHelp kDosOptions[] = {
      {"-Ix", "use interrupt line x"},
      {"-Dx", "use DMA channel x"},
      {"-Axxx", "use the card at base port xxx (hexadecimal: 200, 210, ... 280)"},
      {"-NOSOUND", "no sound"},
      {"-H", "the program's own help screen"},
  };
  return kDosOptions;
}

// Writes the help from the tables used for parsing, so a new row in kOptions appears here without
// further work. The sections follow in a fixed order: usage, options, keys and DOS options, with
// notes added for the program asked.
std::string HelpText(Program program) {
  const bool velmor = program == Program::velmor;
  std::string text;
  if (velmor) {
    text += "Usage: velmor [options] MODULE... [DOS options]\n\n";
    text += "Plays a four- or eight-channel MOD module with the intro's player and Sound Blaster driver\n";
    text +=
        "on the emulated PC: live through the speakers, or into a WAV, FLAC or Ogg file as fast as the\n"
        "host can.\n\n";
    text += "Options:\n";
  } else {
    text += "Usage: mirkalon [host options] [DOS options] [-- DOS arguments]\n\n";
    text += "Host options begin with --; everything else is the program's DOS command line.\n";
    text += "Emulated time is the PC's own clock: it follows the wall clock in a window and runs\n";
    text += "as fast as the host computes when headless.\n\n";
    text += "Host options:\n";
  }
  std::string_view section;
  for (const auto& entry : kOptions) {
    // The same choice of rows as in OptionsOf, so --help and the manual page list the same
    // options.
    if (entry.help.empty() || !(entry.programs & (1 << static_cast<int>(program)))) continue;
    // A title is printed only when it changes. For mirkalon, --video and --wav both name Capture,
    // and the second prints nothing.
    if (!entry.section.empty() && entry.section != section) {
      text += "\n" + std::string(entry.section) + "\n";
      section = entry.section;
    }
    // For the lone -- the name is empty, so the two dashes are all that shows.
    std::string left = "  --" + std::string(entry.name);
    if (!entry.value.empty()) left += "=" + std::string(entry.value);
    text += Entry(left, entry.help);
  }
  if (!velmor) {
    text += "\nKeys in the window:\n";
    for (const auto& key : kHostKeyHelp) text += Entry("  " + std::string(key.keys), key.what);
  }
  text += velmor ? "\nDOS options (the player's own; found anywhere inside an argument):\n"
                 : "\nDOS options (read by the program; found anywhere inside an argument):\n";
  for (const auto& [name, help] : DosOptions()) text += Entry("  " + std::string(name), help);
  if (velmor) {
    text += "\nSeveral modules play in turn, each on a PC of its own.\n";
    const std::vector<std::string_view> notes = OutputNotes(program);
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) text += Paragraph(notes[i]);  // the last one ends the text
    text += "\nKeys while playing live on a terminal:\n";
    for (const auto& key : velmor::kKeyHelp) text += Entry("  " + std::string(key.keys), key.what);
    text += "\n";
    for (std::string_view note : VelmorScreenNotes()) text += Paragraph(note);
    // At speed 6 the rule gives 630 div 10 = 63 units, or 126 ms, where a tracker at tempo 125
    // takes 6 x 20 = 120 ms. The division drops the remainder: speed 5 gives 52 units, or 104 ms.
    text +=
        "A row lasts Speed x 105 div 10 units of 2 ms, 5% longer than in trackers: the player's own pace.\n"
        "\nExit code 1: a module could not be read, is of another format, could not be loaded, its card\n"
        "played no block (wrong -I, -D or -A for the card fitted), or its recording could not be written\n"
        "whole; each such module is named on standard error and the others still play.\n";
    text += "\n" + Paragraph(OutputNotes(program).back());
  } else {
    // mirkalon has no closing text that must come before the last note, so all of them are printed
    // in order.
    for (std::string_view note : OutputNotes(program)) text += "\n" + Paragraph(note);
  }
  return text;
}

}  // namespace host
