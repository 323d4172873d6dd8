// Command-line options and the help screen.
#include "startup/command_line.hpp"

#include <array>
#include <cstdint>

#include "platform/console.hpp"
#include "platform/dos.hpp"

namespace {

constexpr int ArgumentsRead = 10;

constexpr std::array<std::string_view, 6> HelpTexts = {"-h", "/h", "-H", "/H", "-?", "/?"};
constexpr std::array<std::string_view, 4> IrqTexts = {"-i", "/i", "-I", "/I"};
constexpr std::array<std::string_view, 4> DmaTexts = {"-d", "/d", "-D", "/D"};
constexpr std::array<std::string_view, 4> PortTexts = {"-a", "/a", "-A", "/A"};

struct PortName {
  std::string_view text;
  std::uint16_t port;
};
// The value must equal one of these texts in full: "220" matches, "220h" does not.
constexpr std::array<PortName, 9> PortNames = {{{"200", 0x200},
                                                {"210", 0x210},
                                                {"220", 0x220},
                                                {"230", 0x230},
                                                {"240", 0x240},
                                                {"250", 0x250},
                                                {"260", 0x260},
                                                {"270", 0x270},
                                                {"280", 0x280}}};

// The four option groups are tested separately, so one argument can match several of them.
template <std::size_t N>
bool ContainsAny(std::string_view argument, const std::array<std::string_view, N>& texts) {
  for (std::string_view t : texts)
    if (argument.find(t) != std::string_view::npos) return true;
  return false;
}

// The option's value text: from the argument's third character on.
std::string_view ValueText(std::string_view argument) {
  // The size test matters for arguments shorter than two characters, where substr(2) would throw.
  return argument.size() > 2 ? argument.substr(2) : std::string_view{};
}

// Keeps the low 8 bits of the number: 5 stays 5, 263 becomes 7. No range is checked here;
// PlayBlock refuses a DMA channel above 3 itself.
std::uint8_t ValueByte(std::string_view argument) {
  return static_cast<std::uint8_t>(pc::TextToInt(ValueText(argument)) & 0xFF);
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// Must run before the sound start-up, since ScanPorts takes its range from the fields set here.
// Arguments are handled in order, so a later option replaces the value of an earlier one.
void ParseCommandLine() {
  NoSoundRequest = false;
  for (int n = 1; n <= ArgumentsRead; ++n) {
    const std::string argument = pc::ParamStr(n);
    // ShowHelp does not return, so the arguments after a help option are not looked at.
    if (ContainsAny(argument, HelpTexts)) ShowHelp();
    if (ContainsAny(argument, IrqTexts)) {
      SoundCard.irqGiven = true;
      SoundCard.irq = ValueByte(argument);
    }
    if (ContainsAny(argument, DmaTexts)) SoundCard.dmaChannel = ValueByte(argument);
    if (ContainsAny(argument, PortTexts)) {
      // With "-A240" basePort, scanFirst and scanLast all become 240h, and the loop in ScanPorts
      // tries that single port.
      for (const PortName& p : PortNames)
        if (ValueText(argument) == p.text) SoundCard.basePort = p.port;
      // A text that names no port still narrows the scan to the port already set.
      SoundCard.scanFirst = SoundCard.basePort;
      SoundCard.scanLast = SoundCard.basePort;
    }
    // Searching the capitalised copy accepts any mix of cases, with or without a leading dash.
    if (UpperCase(argument).find("NOSOUND") != std::string::npos) NoSoundRequest = true;
  }
}

void ShowHelp() {
  pc::ClrScr();
  pc::WriteLn(" *V*E*L*M*O*R* PLAYER ");
  pc::WriteLn("-=-=-=-=-=-=-=-=-=-=-=-");
  pc::WriteLn("   por Orvex / KST");
  pc::WriteLn();
  pc::WriteLn(" Opciones de sonido:");
  pc::WriteLn(" -Ix       : Utilizar Interrupt x");
  pc::WriteLn(" -Dx       : Utilizar DMA x");
  pc::WriteLn(" -Axxx     : Utilizar Address $xxx");
  pc::WriteLn(" -NOSOUND  : Sin sonido");
  pc::WriteLn();
  pc::WriteLn();
  // Halt has to end the program here: ShowHelp is declared noreturn, and ParseCommandLine relies
  // on it.
  pc::Halt(0);
}
