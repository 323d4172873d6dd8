// libFuzzer target: any DOS command line through ParseCommandLine. The input is the arguments
// separated by NUL bytes (at most 16). Besides the sanitizers, it holds the parse to rules that
// need no second parser: the program ends with exit code 0, the help screen appears exactly when
// one of the first ten arguments holds a help text, the port stays one the table can name, the
// scan narrows only to it, and the arguments after the tenth change nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/machine.hpp"
#include "soundcard/dsp.hpp"
#include "startup/command_line.hpp"

namespace {

constexpr std::size_t ArgumentsRead = 10;
constexpr std::size_t MostArguments = 16;
constexpr std::string_view HelpTitle = " *V*E*L*M*O*R* PLAYER ";

struct Outcome {
  int exitCode = -1;
  std::string console;
  SoundCardRecord card;
  bool noSound = false;
  bool operator==(const Outcome& o) const {
    const auto fields = [](const SoundCardRecord& c) {
      return std::make_tuple(c.scanFirst, c.scanLast, c.irqGiven, c.irq, c.dmaChannel, c.basePort);
    };
    return exitCode == o.exitCode && console == o.console && fields(card) == fields(o.card) && noSound == o.noSound;
  }
};

// One machine for the whole process, powered on afresh for every parse.
pc::Machine& TheMachine() {
  static pc::Machine machine;
  return machine;
}

Outcome Parse(const std::vector<std::string>& arguments) {
  pc::MachineConfig config;
  config.heapKiB = pc::MachineConfig::kMinHeapKiB;
  config.card.model = pc::CardModel::none;
  config.arguments = arguments;
  pc::Machine& machine = TheMachine();
  machine.powerOn(std::move(config));
  Outcome out;
  machine.hooks.onConsoleOutput = [&](std::string_view text) { out.console += text; };
  SoundCard = SoundCardRecord{};
  NoSoundRequest = true;  // the parse must clear it
  out.exitCode = machine.run([] { ParseCommandLine(); });
  machine.hooks = {};
  out.card = SoundCard;
  out.noSound = NoSoundRequest;
  return out;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      arguments.back() += static_cast<char>(data[i]);
    } else if (arguments.size() < MostArguments) {
      arguments.emplace_back();
    } else {
      break;
    }
  }
  if (size == 0) arguments.clear();

  const Outcome out = Parse(arguments);
  Check(out.exitCode == 0);

  bool help = false, port = false, noSound = false;
  for (std::size_t n = 0; n < std::min(arguments.size(), ArgumentsRead); ++n) {
    const std::string& a = arguments[n];
    noSound = noSound || UpperCase(a).find("NOSOUND") != std::string::npos;
    if (ContainsAny(a, {"-h", "/h", "-H", "/H", "-?", "/?"})) {
      help = true;
      break;
    }
    port = port || ContainsAny(a, {"-a", "/a", "-A", "/A"});
  }
  Check(help == (out.console.find(HelpTitle) != std::string::npos));
  if (!help) Check(out.console.empty());
  // Without a help argument every argument is read, so the request is exactly what they say.
  Check(out.noSound ? noSound : !noSound || help);

  const std::uint16_t p = out.card.basePort;
  Check(p >= 0x200 && p <= 0x280 && p % 0x10 == 0);
  if (port) {
    Check(out.card.scanFirst == p && out.card.scanLast == p);
  } else {
    Check(out.card.scanFirst == 0x200 && out.card.scanLast == 0x280 && p == 0x220);
  }

  if (arguments.size() > ArgumentsRead) {
    const std::vector<std::string> firstTen(arguments.begin(), arguments.begin() + ArgumentsRead);
    Check(Parse(firstTen) == out);
  }
  return 0;
}
