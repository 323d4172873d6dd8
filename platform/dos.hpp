// The DOS services and run-time library the program uses: its command line, files in the
// current directory, a millisecond delay, the chain of exit procedures and program termination.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Arguments by number, 1-based; a number past the last argument reads as empty.
int ParamCount();
std::string ParamStr(int number);

// The run-time library's integer conversion: leading blanks, an optional sign, then decimal
// digits or '$' and hex digits. Anything else, or no digits, gives 0.
std::int32_t TextToInt(std::string_view text);

// A file opened for reading with one-byte records.
struct DosFile {
  int handle = -1;
  bool isOpen() const { return handle >= 0; }
};

// Opens an existing file of the current directory; false when it cannot be opened.
bool OpenFile(DosFile& file, std::string_view name);
std::uint32_t FileSize(DosFile& file);
// Seek and BlockRead stop the program with run-time error 100 when they fail or read short.
void Seek(DosFile& file, std::uint32_t position);
void BlockRead(DosFile& file, void* dest, std::uint32_t bytes);
void CloseFile(DosFile& file);

// Waits the given number of milliseconds; interrupts are served meanwhile.
void Delay(std::uint32_t milliseconds);

// The exit chain: at termination the platform calls the procedure in ExitProc, after clearing
// it, until ExitProc stays empty. A procedure that hooks in saves the old value and puts it
// back when it runs, which is how the chain continues.
using ExitProcedure = void (*)();
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);

// Ends the program with the exit code, after the exit chain has run. Never returns.
[[noreturn]] void Halt(int exitCode);
// The numbered run-time error stop: the exit chain runs, "Runtime error N" is printed and the
// program ends with exit code N.
[[noreturn]] void RunError(int errorNumber);

}  // namespace pc
