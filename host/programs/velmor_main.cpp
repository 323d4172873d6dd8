// The velmor executable: the intro's module player on the emulated PC. It plays a module live
// through the speakers, or renders it into a WAV file as fast as the host computes, with a
// progress line on a terminal and an optional line per row.
//
//   velmor [options] MODULE [DOS options]
//
// The module file is shown to the DOS program under its own name, or as SONG.MOD when the
// player's substring options would find one of theirs in that name. The velmor options below are taken out first; the rest are the
// common host options and the DOS command line.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "host/live/audio_output.hpp"
#include "host/sound/card_gain.hpp"
#include "host/options/options.hpp"
#include "host/run/session.hpp"
#include "host/capture/wav_writer.hpp"

void VelmorMain();

namespace {

constexpr const char* ProgramName = "velmor";

// The name the DOS program sees the module under: the file's own name, unless the player's
// options would find one of theirs inside it (setup-h.mod asks for help), or it is no DOS name.
std::string DosNameFor(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::string_view kOptionTexts[] = {"-H", "/H", "-?", "/?", "-I", "/I", "-D", "/D", "-A", "/A", "NOSOUND"};
  bool safe = !name.empty() && name.size() <= 64 && name[0] != '-';
  for (std::string_view t : kOptionTexts) safe = safe && upper.find(t) == std::string::npos;
  for (char c : name) safe = safe && c > ' ' && c < 127;
  return safe ? name : "SONG.MOD";
}

struct VelmorOptions {
  bool trace = false;
  bool loop = false;
  std::string module;
};

std::string UsageText() {
  std::string text =
      "Usage: velmor [options] MODULE [DOS options]\n\n"
      "Plays a four- or eight-channel MOD module with the intro's player and Sound Blaster driver\n"
      "on the emulated PC: live through the speakers, or into a WAV file as fast as the host can.\n\n"
      "velmor options:\n"
      "  --wav=FILE                    render into FILE (8-bit, at the card's rate) as fast as the host can\n"
      "  --headless                    run as fast as the host can, without sound\n"
      "  --trace                       print one line per row: position, pattern, row\n"
      "  --loop                        play the song for ever (with --wav or --headless: until --until)\n"
      "  --no-loop                     stop when the song ends or goes back to a row it has played\n"
      "                                (the default)\n"
      "  --until=SECONDS               stop at this emulated time\n"
      "  --card=none|sb|pro|sb16       the sound card fitted (default sb16)\n"
      "  --card-port=HEX, --card-irq=N, --card-dma=N   its settings (default 220, 5, 1)\n"
      "  --memory=KB                   heap left to the player, in KiB (64..544, default 450)\n"
      "  --help                        show this help\n\n"
      "DOS options (the player's own): -Ix interrupt, -Dx DMA channel, -Axxx port, -NOSOUND, -H its help screen.\n"
      "A key (Ctrl+C) ends playback. Exit code 1: the module cannot be opened or loaded, or its\n"
      "recording could not be written whole.\n";
  return text;
}

// Keeps emulated time on the wall clock, from one anchor; a long stall of the host moves the
// anchor instead of making the player race.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  void start(pc::Tick emulated) {
    wall_ = Clock::now();
    emulated_ = emulated;
  }
  void waitFor(pc::Tick t) {
    const auto due = wall_ + std::chrono::nanoseconds(t - emulated_);
    const auto now = Clock::now();
    if (due > now + std::chrono::microseconds(100)) std::this_thread::sleep_until(due);
    else if (now - due > std::chrono::milliseconds(250)) wall_ += now - due;
  }

 private:
  Clock::time_point wall_;
  pc::Tick emulated_ = 0;
};

// Sound libraries print their own failures line by line while a device is probed; SDL's reason
// becomes the one note instead.
template <class F>
bool Quietly(F&& probe) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, 2);
    ::close(null);
  }
  const bool ok = probe();
  std::fflush(stderr);
  if (saved >= 0) {
    ::dup2(saved, 2);
    ::close(saved);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  VelmorOptions velmor;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      for (int j = i; j < argc; ++j) rest.emplace_back(argv[j]);
      break;
    }
    if (arg == "--trace") velmor.trace = true;
    else if (arg == "--loop") velmor.loop = true;
    else if (arg == "--no-loop") velmor.loop = false;
    else rest.push_back(arg);
  }
  host::CommandLine line = host::ParseCommandLine(rest);
  line.host.programName = ProgramName;
  if (!line.ok()) {
    std::cerr << ProgramName << ": " << line.error << '\n';
    return 2;
  }
  if (line.host.help) {
    std::cout << UsageText();
    return 0;
  }
  if (!line.host.musicFile.empty() || !line.host.framesDir.empty() || !line.host.screenshots.empty()) {
    std::cerr << ProgramName << ": --music, --frames and --screenshot belong to mirkalon\n";
    return 2;
  }
  // The first DOS argument that is no option names the module on the host; one that begins
  // with "/" is a host path when such a file exists, else a DOS option such as /d3.
  std::vector<std::string> dosArguments;
  for (const std::string& arg : line.dosArguments) {
    std::error_code ec;
    const bool path = arg.find('/', 1) != std::string::npos || arg.find('.') != std::string::npos;
    const bool module = !arg.empty() && arg[0] != '-' && (arg[0] != '/' || path || std::filesystem::exists(arg, ec));
    if (velmor.module.empty() && module) velmor.module = arg;
    else dosArguments.push_back(arg);
  }
  if (velmor.module.empty()) {
    std::cerr << ProgramName << ": no module named (see --help)\n";
    return 2;
  }
  {
    std::ifstream probe(velmor.module, std::ios::binary);
    if (!probe) {
      std::cerr << ProgramName << ": cannot open " << velmor.module << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  }
  const bool fast = line.host.headless || !line.host.wavFile.empty();
  if (velmor.loop && fast && !line.host.until) {
    std::cerr << ProgramName << ": --loop without a listener never ends: add --until=SECONDS\n";
    return 2;
  }
  if (const auto problem = host::CheckHostPaths(line.host)) {
    std::cerr << ProgramName << ": " << *problem << '\n';
    return 2;
  }

  const std::string dosName = DosNameFor(velmor.module);
  dosArguments.insert(dosArguments.begin(), dosName);
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  if (velmor.loop) dosArguments.push_back("/LOOP");
  if (velmor.trace) dosArguments.push_back("/TRACE");
  if (terminal) dosArguments.push_back("/PROGRESS");
  line.dosArguments = dosArguments;
  pc::MachineConfig config = host::MachineConfigFor(line, !fast);
  config.mappedFile = velmor.module;
  config.mappedFileName = dosName;
  pc::Machine machine(config);

  // The recording is the song alone: it starts at the player's "Playing" line, after the test
  // blocks of the card's detection.
  host::HostOptions sessionOptions = line.host;
  sessionOptions.wavFile.clear();
  host::Session session(machine, sessionOptions, std::cout, std::cerr);
  if (!session.openOutputs()) return 2;
  host::WavWriter wav;
  if (!line.host.wavFile.empty()) {
    std::string why;
    if (!wav.open(line.host.wavFile, &why)) {
      session.note() << "--wav=" << line.host.wavFile << ": " << why << '\n';
      return 2;
    }
    wav.onNote = [&](std::string_view text) { session.note() << text << '\n'; };
  }
  bool recording = false;

  pc::HostHooks frontEnd;
  frontEnd.onConsoleOutput = [&](std::string_view text) {
    if (text.starts_with("Playing \"")) recording = true;
    // The progress line is rewritten in place: show it without waiting for a line's end.
    if (text.find('\n') == std::string_view::npos) std::cout.flush();
  };
  const auto record = [&](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
    if (recording && wav.isOpen()) wav.write(samples, bytes, channels, rate);
  };
  frontEnd.onAudio = record;

  host::AudioOutput audio;
  Pacer pacer;
  if (!fast) {
    std::string why;
    const bool opened = Quietly([&] {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
      }
      if (audio.open(&why)) return true;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    });
    if (!opened) session.note() << "no sound (" << why << "); playing in silence\n";
    if (audio.isOpen())
      frontEnd.onAudio = [&, record](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
        record(samples, bytes, channels, rate);
        const host::StereoGain gain = host::CardOutputGain(machine);
        audio.play(samples, bytes, channels, rate, gain.left, gain.right);
      };
    frontEnd.onPoint = [&] { pacer.waitFor(machine.now()); };
    frontEnd.pointInterval = pc::kMillisecond;
    pacer.start(machine.now());
  }
  const host::RunResult result = session.run(VelmorMain, frontEnd);
  wav.close();
  if (!line.host.wavFile.empty()) {
    // A module that never played leaves no empty recording behind; one cut short by a full disk
    // is not a success.
    if (result.exitCode != 0 && wav.dataBytes() == 0 && !wav.failed()) {
      std::error_code ec;
      std::filesystem::remove(line.host.wavFile, ec);
    }
    if (wav.failed() && result.exitCode == 0) return 1;
  }
  if (audio.isOpen()) {
    // Let the device play out what the ring still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    audio.close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return result.exitCode;
}
