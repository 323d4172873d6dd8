/*
 * Sorts the arguments into host settings and DOS arguments, checks the host paths among them and
 * turns the result into a machine configuration. For each host option the parser finds its row in
 * kOptions and calls the row's function, which checks the value and stores it in HostOptions, or
 * says in `why` what is wrong; the parser puts the argument in front of that and stops. A line
 * with an error is therefore only partly filled, and ok() has to be asked before the settings are
 * used.
 */
#include "host/options.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

// Why a value was refused, completing "--name=value: ".
using Apply = bool (*)(HostOptions&, std::string_view value, std::string& why);

// A row without an apply function is there for the help text only; Find() passes over it.
struct OptionSpec {
  std::string_view name;   // without the leading "--"
  std::string_view value;  // the value's placeholder; empty for a flag
  std::string_view help;
  Apply apply;
};

// The whole text has to be a number that fits T: "450k" stops short of the end and is refused, and
// a value too large for T comes back as an error from from_chars. Signs are turned away first,
// since a signed T would take a minus.
template <class T>
std::optional<T> Decimal(std::string_view text) {
  T v{};
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The prefix is optional, so "220" and "0x220" both give 0x220 (544). A lone "0x" is empty once
// the prefix is gone, and is refused.
std::optional<std::uint32_t> Hex(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t v = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Leaves `out` unset on failure, so callers return before they read it.
bool Seconds(std::string_view text, pc::Tick& out, std::string& why) {
  const auto t = ParseSeconds(text);
  if (!t) {
    why = "SECONDS must be a non-negative decimal number of seconds (such as 12 or 2.5)";
    return false;
  }
  out = *t;
  return true;
}

// An empty field in HostOptions means that the option was not given, so "--wav=" is refused here
// rather than quietly taken as no recording.
bool NonEmpty(std::string_view text, std::string& target, std::string& why, std::string_view what) {
  if (text.empty()) {
    why = std::string(what) + " must not be empty";
    return false;
  }
  target = std::string(text);
  return true;
}

// The functions capture nothing, which lets them sit in a constexpr table as plain pointers. A
// flag's function returns the value it has just assigned, true, and so reports success. The rows
// appear in --help in this order.
constexpr OptionSpec kOptions[] = {
    {"help", "", "show this help and exit",
     [](HostOptions& o, std::string_view, std::string&) { return o.help = true; }},
    {"headless", "", "run without a window, as fast as the host computes",
     [](HostOptions& o, std::string_view, std::string&) { return o.headless = true; }},
    {"until", "SECONDS", "stop the emulated PC at this emulated time (the program is abandoned)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       pc::Tick t;
       if (!Seconds(v, t, why)) return false;
       o.until = t;
       return true;
     }},
    {"key-at", "SECONDS", "press a key at this emulated time (repeatable)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       pc::Tick t;
       if (!Seconds(v, t, why)) return false;
       o.keyAt.push_back(t);
       return true;
     }},
    {"frames", "DIR", "write every displayed frame into DIR as frame-NNNNNN.png",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.framesDir, why, "DIR"); }},
    {"screenshot", "SECONDS:FILE", "write the frame shown at this emulated time as a PNG (repeatable)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       // The first colon divides the value, so the file name may hold more of them: "2.5:a:b.png"
       // is the file "a:b.png" at 2.5 seconds. An empty time is left for Seconds() to refuse.
       const auto colon = v.find(':');
       if (colon == std::string_view::npos || colon + 1 == v.size()) {
         why = "expected SECONDS:FILE";
         return false;
       }
       Screenshot s;
       if (!Seconds(v.substr(0, colon), s.at, why)) return false;
       s.file = std::string(v.substr(colon + 1));
       o.screenshots.push_back(std::move(s));
       return true;
     }},
    {"wav", "FILE", "record what the card plays into FILE (8-bit, at the card's rate)",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.wavFile, why, "FILE"); }},
    {"exit-on-end", "", "close the window as soon as the program ends",
     [](HostOptions& o, std::string_view, std::string&) { return o.exitOnEnd = true; }},
    {"dos-dir", "DIR", "the DOS current directory (default: the current directory)",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.dosDir, why, "DIR"); }},
    {"music", "FILE", "show FILE to the program as mirkalon.dat in its directory",
     [](HostOptions& o, std::string_view v, std::string& why) { return NonEmpty(v, o.musicFile, why, "FILE"); }},
    {"memory", "KB", "heap left to the program, in KiB (64..544, default 450)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto kb = Decimal<std::uint32_t>(v);
       if (!kb || *kb < pc::MachineConfig::kMinHeapKiB || *kb > pc::MachineConfig::kMaxHeapKiB) {
         why = "KB must be a whole number from " + std::to_string(pc::MachineConfig::kMinHeapKiB) + " to " +
               std::to_string(pc::MachineConfig::kMaxHeapKiB);
         return false;
       }
       o.memoryKiB = *kb;
       return true;
     }},
    {"video-bus", "BYTES_PER_SECOND", "video bus bandwidth (default: one 64000-byte screen per refresh)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto rate = Decimal<std::uint64_t>(v);
       if (!rate || *rate == 0 || *rate > 1'000'000'000'000ULL) {
         why = "BYTES_PER_SECOND must be a whole number from 1 to 1000000000000";
         return false;
       }
       o.videoBusBytesPerSecond = *rate;
       return true;
     }},
    {"card", "none|sb|pro|sb16", "the sound card fitted (default sb16)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       static constexpr std::pair<std::string_view, pc::CardModel> kModels[] = {
           {"none", pc::CardModel::none}, {"sb", pc::CardModel::sb}, {"pro", pc::CardModel::pro}, {"sb16", pc::CardModel::sb16}};
       for (const auto& [name, model] : kModels)
         if (v == name) {
           // Only the model changes here; port, interrupt and DMA have their own options, so these
           // can come in any order.
           o.card.model = model;
           return true;
         }
       why = "the card is one of none, sb, pro, sb16";
       return false;
     }},
    {"card-port", "HEX", "the card's base port, 200..280 in steps of 10 (default 220)",
     [](HostOptions& o, std::string_view v, std::string& why) {
       const auto port = Hex(v);
       // The steps are hexadecimal too: 0x230 leaves no remainder by 0x10, while 0x225 leaves 5
       // and is refused. The upper bound also makes the later cast to 16 bits lossless.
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

// The --memory help line quotes these.
static_assert(pc::MachineConfig::kMinHeapKiB == 64 && pc::MachineConfig::kMaxHeapKiB == 544 &&
              pc::MachineConfig::kDefaultHeapKiB == 450);

// Testing apply first keeps the help-only row, whose name is empty, from matching an argument such
// as "--=x"; that one is reported as unknown.
const OptionSpec* Find(std::string_view name) {
  for (const auto& spec : kOptions)
    if (spec.apply && spec.name == name) return &spec;
  return nullptr;
}

}  // namespace

// Works in whole numbers throughout, so no rounding enters. Either side of the point may be
// missing (".5" and "2." are good), but not both.
std::optional<pc::Tick> ParseSeconds(std::string_view text) {
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // Nine digits of seconds stay below 10^18 nanoseconds, which a signed 64-bit count holds; ten
  // digits could pass its end. Leading zeros count as digits too.
  if (whole.size() > 9) return std::nullopt;  // beyond 31 years of emulated time
  for (char c : whole)
    if (c < '0' || c > '9') return std::nullopt;
  for (char c : fraction)
    if (c < '0' || c > '9') return std::nullopt;
  pc::Tick t = 0;
  for (char c : whole) t = t * 10 + (c - '0');
  t *= pc::kSecond;
  pc::Tick scale = pc::kSecond / 10;
  // Each digit is worth a tenth of the one before: in "2.25" the 2 adds two tenths of a second and
  // the 5 five hundredths. Once scale has come down to zero, further digits add nothing.
  for (char c : fraction) {  // digits past the nanosecond are dropped
    t += (c - '0') * scale;
    scale /= 10;
  }
  return t;
}

// Cuts off rather than rounds: 1.9996 seconds reads "1.999 s".
std::string SecondsText(pc::Tick t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%03lld s", static_cast<long long>(t / pc::kSecond),
                static_cast<long long>(t % pc::kSecond / pc::kMillisecond));
  return buf;
}

// A repeated option overwrites its earlier value, except for key-at and screenshot, which add to
// their lists.
CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // Only the first lone "--" is taken away; a later one is copied to DOS with the rest.
    if (arg == "--") {
      line.dosArguments.insert(line.dosArguments.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    if (!arg.starts_with("--")) {
      line.dosArguments.push_back(arg);
      continue;
    }
    const std::string_view body = std::string_view(arg).substr(2);
    // The first '=' ends the name, so a value may contain others: "--dos-dir=a=b" names the
    // directory "a=b". Without one, substr takes the whole body as the name.
    const auto eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    const OptionSpec* spec = Find(name);
    if (!spec) {
      line.error = "unknown host option " + arg + " (see --help)";
      return line;
    }
    const bool hasValue = eq != std::string_view::npos;
    // "--help=" counts as having a value, though an empty one, and is refused as well.
    if (spec->value.empty() && hasValue) {
      line.error = arg + ": --" + std::string(name) + " takes no value";
      return line;
    }
    // A value is never taken from the next argument: "--until 12" stops here, before the 12 could
    // go to DOS.
    if (!spec->value.empty() && !hasValue) {
      line.error = arg + ": needs a value (--" + std::string(name) + "=" + std::string(spec->value) + ")";
      return line;
    }
    std::string why;
    if (!spec->apply(line.host, hasValue ? body.substr(eq + 1) : std::string_view{}, why)) {
      line.error = arg + ": " + why;
      return line;
    }
  }
  return line;
}

CommandLine ParseCommandLine(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return ParseCommandLine(arguments);
}

// The calls given `ec` report failure by their result instead of throwing, so an unreachable path
// becomes a message like the others.
std::optional<std::string> CheckHostPaths(const HostOptions& o) {
  std::error_code ec;
  if (!o.dosDir.empty() && !fs::is_directory(o.dosDir, ec)) return "--dos-dir=" + o.dosDir + ": no such directory";
  if (!o.musicFile.empty()) {
    // Both tests are needed: a directory can be opened as a stream on some systems, and a regular
    // file may still deny reading.
    std::ifstream probe(o.musicFile, std::ios::binary);
    if (!fs::is_regular_file(o.musicFile, ec) || !probe) return "--music=" + o.musicFile + ": cannot read this file";
  }
  if (!o.framesDir.empty()) {
    // This check has an effect: the directory stays even if a later path is refused. Its result is
    // not used, since create_directories also returns false for a directory that already exists;
    // the next line asks what counts.
    fs::create_directories(o.framesDir, ec);
    if (!fs::is_directory(o.framesDir, ec)) return "--frames=" + o.framesDir + ": cannot create this directory";
  }
  // Output files are checked by their folders: the files themselves are written later.
  auto folderOk = [&](const std::string& file) {
    const fs::path parent = fs::path(file).parent_path();
    // A bare file name has no parent path and lies in the current directory, so it passes.
    return parent.empty() || fs::is_directory(parent, ec);
  };
  for (const auto& s : o.screenshots)
    if (!folderOk(s.file)) return "--screenshot=..:" + s.file + ": no such directory for this file";
  if (!o.wavFile.empty() && !folderOk(o.wavFile)) return "--wav=" + o.wavFile + ": no such directory for this file";
  return std::nullopt;
}

pc::MachineConfig MachineConfigFor(const CommandLine& line) {
  const HostOptions& o = line.host;
  pc::MachineConfig c;
  // Left alone when the option is absent, so that the configuration's own default stands.
  if (o.memoryKiB) c.heapKiB = *o.memoryKiB;
  c.videoBusBytesPerSecond = o.videoBusBytesPerSecond;
  c.dosDirectory = o.dosDir.empty() ? fs::path(".") : fs::path(o.dosDir);
  if (!o.musicFile.empty()) c.mappedFile = fs::path(o.musicFile);
  c.arguments = line.dosArguments;
  c.card = o.card;
  return c;
}

std::string HelpText(std::string_view program) {
  std::string text;
  text += "Usage: " + std::string(program) + " [host options] [DOS options] [-- DOS arguments]\n\n";
  text += "Host options begin with --; everything else is the program's DOS command line.\n";
  text += "Emulated time is the PC's own clock: it follows the wall clock in a window and runs\n";
  text += "as fast as the host computes when headless.\n\n";
  text += "Host options:\n";
  for (const auto& spec : kOptions) {
    if (spec.help.empty()) continue;
    std::string left = "  --" + std::string(spec.name);
    if (!spec.value.empty()) left += "=" + std::string(spec.value);
    // The help texts start at column 30. "  --headless" is padded to it, while "
    // --video-bus=BYTES_PER_SECOND" is exactly 30 long, which would leave no space between, so its
    // text goes on the next line.
    if (left.size() < 30) left.resize(30, ' ');
    else left += "\n" + std::string(30, ' ');
    text += left + std::string(spec.help) + "\n";
  }
  text += "\nDOS options (read by the program; found anywhere inside an argument):\n";
  static constexpr std::pair<std::string_view, std::string_view> kDosOptions[] = {
      {"-Ix", "use interrupt line x"},
      {"-Dx", "use DMA channel x"},
      {"-Axxx", "use the card at base port xxx (hexadecimal: 200, 210, ... 280)"},
      {"-NOSOUND", "no sound"},
      {"-H", "the program's own help screen"},
  };
  for (const auto& [name, help] : kDosOptions) {
    std::string left = "  " + std::string(name);
    // resize would cut a longer name without a word; the names in this table are all well short of
    // 30.
    left.resize(30, ' ');
    text += left + std::string(help) + "\n";
  }
  return text;
}

}  // namespace host
