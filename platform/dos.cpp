// DOS and run-time library services: command line, files of the current directory, delay,
// the exit chain and the ways a program ends.
#include "platform/dos.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/console.hpp"
#include "platform/machine.hpp"

namespace pc {

namespace {
Machine& M() { return *Machine::current(); }

// The casts keep bytes of 80h and above out of tolower's undefined negative range.
bool SameDosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A handle is an index into the machine's list of open streams, where a closed file leaves null.
// RunError throws, so a caller that continues has a non-null stream.
std::FILE* HostFile(DosFile& file) {
  auto& files = M().dos().files;
  if (file.handle < 0 || static_cast<std::size_t>(file.handle) >= files.size() || !files[file.handle]) RunError(103);
  return files[file.handle];
}
}  // namespace

int ParamCount() { return static_cast<int>(M().config().arguments.size()); }

std::string ParamStr(int number) {
  const auto& args = M().config().arguments;
  if (number < 1 || number > static_cast<int>(args.size())) return {};
  return args[number - 1];
}

std::int32_t TextToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c))
      digit = c - '0';
    else if (hex && std::isxdigit(c))
      digit = std::tolower(c) - 'a' + 10;
    else
      return 0;
    // Worked out in 64 bits, so the largest value times 16 plus 15 can't wrap before the range
    // test.
    const std::uint64_t next = std::uint64_t{value} * (hex ? 16 : 10) + digit;
    if (next > 0xFFFFFFFFu) return 0;  // out of range is an invalid number, as Val reports
    value = static_cast<std::uint32_t>(next);
  }
  // The full unsigned range is accepted and its bits reinterpreted: "$FFFFFFFF" and "-1" both give
  // -1.
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

std::optional<std::filesystem::path> Machine::resolveDosName(std::string_view name) const {
  if (config_.mappedFile && SameDosName(name, config_.mappedFileName)) return config_.mappedFile;
  // Only names inside the emulated current directory: no drive, no root, no way up.
  if (name.empty() || name.find(':') != std::string_view::npos || name.front() == '\\' || name.front() == '/')
    return std::nullopt;
  std::filesystem::path at = config_.dosDirectory;
  std::size_t start = 0;
  // With <=, a trailing separator yields one more, empty part, which is refused. Plain "A" leaves
  // start at 2, past its size of 1, and ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    // DOS names are case-insensitive; the host's may not be.
    std::error_code ec;
    std::optional<std::filesystem::path> found;
    // With ec, a path that can't be listed, such as a plain file in mid-name, gives an empty
    // range, so the part is not found.
    for (const auto& entry : std::filesystem::directory_iterator(at, ec)) {
      if (SameDosName(entry.path().filename().string(), part)) {
        found = entry.path();
        break;
      }
    }
    if (!found) return std::nullopt;
    at = *found;
    start = end + 1;
  }
  return at;
}

bool OpenFile(DosFile& file, std::string_view name) {
  Machine& m = M();
  m.point(cost::kDosCall);
  // Cleared first, so each failing return below leaves the file reading as not open.
  file.handle = -1;
  const auto path = m.resolveDosName(name);
  if (!path || std::filesystem::is_directory(*path)) return false;
  std::FILE* f = std::fopen(path->c_str(), "rb");
  if (!f) return false;
  auto& files = m.dos().files;
  // A slot freed by CloseFile is reused before the list grows. Entries keep their index, so other
  // open handles stay valid.
  auto slot = std::find(files.begin(), files.end(), nullptr);
  if (slot == files.end()) slot = files.insert(files.end(), nullptr);
  *slot = f;
  file.handle = static_cast<int>(slot - files.begin());
  return true;
}

std::uint32_t FileSize(DosFile& file) {
  std::FILE* f = HostFile(file);
  M().point(cost::kDosCall);
  const long here = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) RunError(100);
  const long size = std::ftell(f);
  // Puts the position back, so asking for the size doesn't disturb a later BlockRead.
  std::fseek(f, here, SEEK_SET);
  if (size < 0) RunError(100);
  return static_cast<std::uint32_t>(std::min<long>(size, 0x7FFFFFFF));
}

void Seek(DosFile& file, std::uint32_t position) {
  std::FILE* f = HostFile(file);
  M().point(cost::kDosCall);
  if (std::fseek(f, static_cast<long>(position), SEEK_SET) != 0) RunError(100);
}

void BlockRead(DosFile& file, void* dest, std::uint32_t bytes) {
  std::FILE* f = HostFile(file);
  const std::size_t got = std::fread(dest, 1, bytes, f);
  // The data is in place before time passes, so an interrupt handler run here finds it in dest.
  // Reading 20000 bytes costs 10 ms on top of the DOS call.
  M().point(cost::kDosCall + static_cast<Tick>(std::uint64_t{bytes} * kSecond / cost::kDiskBytesPerSecond));
  if (got != bytes) RunError(100);
}

void CloseFile(DosFile& file) {
  std::FILE* f = HostFile(file);
  std::fclose(f);
  // The null both frees the slot for OpenFile and keeps the machine's destructor from closing the
  // stream twice.
  M().dos().files[file.handle] = nullptr;
  file.handle = -1;
  M().point(cost::kDosCall);
}

void Delay(std::uint32_t milliseconds) { M().point(static_cast<Tick>(milliseconds) * kMillisecond); }

ExitProcedure GetExitProc() { return M().dos().exitProc; }
void SetExitProc(ExitProcedure procedure) { M().dos().exitProc = procedure; }

void Halt(int exitCode) { M().terminate(exitCode); }

void RunError(int errorNumber) {
  Machine& m = M();
  // Read before runExitChain sets the flag. An error raised inside the chain is not first: it
  // prints nothing, and its throw is caught by the chain, which goes on with the next procedure.
  const bool first = !m.dos().terminating;
  const int code = m.runExitChain(errorNumber);
  if (first) {
    WriteLn();
    WriteLn("Runtime error " + std::to_string(errorNumber));
  }
  // The first error keeps its number even if an exit procedure halts: RunError(100) with a
  // procedure calling Halt(3) still ends with 100.
  throw ProgramTermination{first ? errorNumber : code};
}

}  // namespace pc
