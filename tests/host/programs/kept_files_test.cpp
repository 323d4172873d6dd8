// Whole runs of the two programs where a file that was there is at stake: a full disk (a file-size
// limit in the child, which works unprivileged), a program that fails or ends before a capture's
// time, nothing to record, the intro's own music named as an output, a folder of frames, two
// captures naming one file; and what each says when its music or its card is wrong. Each row says
// what the files are before and after, the lines the program prints and its exit code.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/module_builder.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace testing_pc {
namespace {

namespace fs = std::filesystem;

// KindOf compares a whole file with these bytes, so a file cut short, added to or written over no
// longer counts as the old one. They start with none of the signatures KindOf looks for.
constexpr std::string_view kOldBytes = "a file of the user's\n";

// What a file is by its bytes.
enum class Kind { missing, old, wav, flac, png, mp4, other };

// Takes the bytes as they are, zeros and line ends included. A file that cannot be opened reads as
// an empty string, which is why KindOf asks whether it exists first.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The order of the tests matters: absence first, then an exact match with the old bytes, then the
// signatures at the front. Only the signature is looked at, so Kind::wav does not say that the
// sizes in the header are right. An empty file is Kind::other, not Kind::missing.
Kind KindOf(const fs::path& file) {
  std::error_code ec;
  // With the error code this does not throw when the file's status cannot be read; it gives false,
  // and the file counts as missing.
  if (!fs::exists(file, ec)) return Kind::missing;
  const std::string bytes = Read(file);
  if (bytes == kOldBytes) return Kind::old;
  // The size is tested first because compare throws when its start lies past the end of the
  // string. Twelve bytes are "RIFF", a four-byte size and "WAVE".
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.compare(8, 4, "WAVE") == 0) return Kind::wav;
  if (bytes.starts_with("fLaC")) return Kind::flac;
  if (bytes.starts_with("\x89PNG")) return Kind::png;
  // An MP4 starts with a four-byte box size, so its mark is at byte 4 and not at the front.
  if (bytes.size() >= 8 && bytes.compare(4, 4, "ftyp") == 0) return Kind::mp4;
  return Kind::other;
}

const char* Name(Kind k) {
  // The names stand in the order of Kind, whose value is the index. A new kind needs its name at
  // the same place, or the later names shift and the last index reads past the array.
  constexpr const char* kNames[] = {"missing", "the old file", "a WAV", "a FLAC", "a PNG", "an MP4", "other bytes"};
  return kNames[static_cast<int>(k)];
}

// One file to look at once the program has ended. Kind::missing is a valid wish too: it says that
// the run must not have made the file.
struct FileAfter {
  std::string name;  // in the scratch folder
  Kind kind;
};

// Rows fill this by position, so the order of the fields is part of every row. The last three have
// defaults and may be left off, but a row that sets needsFfmpeg must also give the limit before
// it, as std::nullopt if there is none.
struct Case {
  const char* name;
  bool velmor;  // else the intro
  // Files made before the run: the user's old file at each of these names.
  std::vector<std::string> old;
  // Makes the inputs; returns the arguments after the program's path ("{dir}" is the folder).
  std::function<std::vector<std::string>(const fs::path& dir)> prepare;
  int exitCode;
  // These are looked for as pieces of the output, not as whole lines. A row may stop before a
  // figure that varies from run to run, or end in \n to pin down the end of the line.
  std::vector<std::string> lines;  // each once on standard error, "{dir}" for the folder
  // Files that are not listed here are not checked, except that no name may end in .part.
  std::vector<FileAfter> after = {};
  std::optional<std::uint64_t> fileSizeLimit = std::nullopt;
  bool needsFfmpeg = false;
};

// Each search starts again at the front, so the folder's own path must not contain "{dir}", or the
// loop would not end. The 5 is the length of that mark.
std::string Filled(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
  return text;
}

// Counts matches that do not overlap, as each search resumes after the whole match: "aa" is found
// twice in "aaaa", at 0 and 2. The part must not be empty, or the position would never move on.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Writes a module that can be played into the folder and gives its path, ready to stand as a
// program argument. The name matters where a recording is named after its song.
std::string Song(const fs::path& d, const char* name = "song.mod") { return Playable().writeTo(d / name).string(); }

// The intro's DOS directory holding `bytes` as its mirkalon.dat (the intro's own music when empty).
std::string DosDir(const fs::path& d, std::optional<std::string> bytes = std::nullopt) {
  fs::create_directories(d / "D");
  // This asks whether bytes were given, not whether there are any: an empty string that was passed
  // in makes an empty mirkalon.dat, and only a call without the argument copies the intro's music.
  if (bytes)
    std::ofstream(d / "D" / "mirkalon.dat", std::ios::binary) << *bytes;
  else
    fs::copy_file(AssetsDir() / "mirkalon.dat", d / "D" / "mirkalon.dat");
  return "--dos-dir=" + (d / "D").string();
}

// The option brings its own "=" or "1:", as nothing is put between it and the path:
// "--screenshot=1:" with "old.png" gives --screenshot=1:, then the folder, then /old.png. A "./"
// or a closing slash in the name is kept, and some rows depend on that.
std::string At(const fs::path& d, const char* option, const char* file) { return option + (d / file).string(); }

// Runs each row by itself: old files, then inputs, then the program, then the checks on exit code,
// standard error and files. The checks are of the kind that lets the function go on, so one bad
// row does not hide those after it.
void RunCases(const std::vector<Case>& cases) {
  const bool ffmpeg = !FindOnPath("ffmpeg").empty();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsFfmpeg && !ffmpeg) {
      // A missing ffmpeg fails the row instead of skipping it, so a run without it cannot pass for
      // a full one. The other rows still run.
      ADD_FAILURE() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
      continue;
    }
    // A new folder for each row, so rows can use the same names, such as old.wav, without seeing
    // what an earlier row left.
    ScratchDirectory dir;
    for (const std::string& name : c.old) {
      // Needed for names with a folder in them, such as frames/frame-000001.png. For a plain name
      // the parent is the scratch folder itself, and the call changes nothing.
      fs::create_directories((dir / name).parent_path());
      std::ofstream(dir / name, std::ios::binary) << kOldBytes;
    }
    ProgramRun run;
    run.args.push_back((c.velmor ? VelmorProgram() : MirkalonProgram()).string());
    // The returned vector lives until the loop is over, so its strings can be moved out. These
    // arguments hold real paths; only the expected lines go through Filled.
    for (std::string& a : c.prepare(dir.path())) run.args.push_back(std::move(a));
    if (!c.velmor) run.args.push_back("--headless");
    run.fileSizeLimit = c.fileSizeLimit;
    run.timeout = std::chrono::seconds(60);
    const ProgramEnd end = RunProgram(run);
    EXPECT_TRUE(end.exited(c.exitCode)) << end;
    // Exactly once is wanted: a message printed twice fails just as one that is absent does.
    for (const std::string& line : c.lines)
      EXPECT_EQ(Count(end.err, Filled(line, dir.path())), 1u) << "wanted once: " << Filled(line, dir.path())
                                                             << "\nstandard error:\n"
                                                             << end.err;
    // One line for each file that was there: no more lines name it than those wanted.
    for (const std::string& name : c.old) {
      const std::string path = (dir / name).string();
      // Counts the expected lines that name the old file; each comparison adds 0 or 1, so a line
      // with the path in it twice still counts once. Where no expected line names the file, this
      // stays 0 and the program may not mention it at all. The path of old.incomplete.png does not
      // match that of old.png.
      std::size_t wanted = 0;
      for (const std::string& line : c.lines) wanted += Filled(line, dir.path()).find(path) != std::string::npos;
      std::size_t said = 0;
      std::istringstream err(end.err);
      for (std::string line; std::getline(err, line);) said += line.find(path) != std::string::npos;
      EXPECT_EQ(said, wanted) << "lines naming " << path << "\nstandard error:\n" << end.err;
    }
    // Comparing the names instead of the enum values makes a failure read as "the old file"
    // against "a WAV". The std::string makes it a comparison of text, not of pointers.
    for (const FileAfter& f : c.after) EXPECT_EQ(std::string(Name(KindOf(dir / f.name))), Name(f.kind)) << f.name;
    // Every temporary file is gone, whatever happened.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }
}

// Covers both kinds of capture, --wav and --audio, in both programs, then a name that was free.
// With an old file there, what was written goes to the name with .incomplete before its ending;
// with none, the cut recording takes the name asked for and no .incomplete file appears.
TEST(KeptFiles, AFullDiskKeepsTheOldFileAndPutsTheRecordingBesideIt) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  SKIP_UNLESS_BUILT(MirkalonProgram());
  // The recordings must grow past these 65,536 bytes before --until ends the run, or the limit is
  // never met. Shortening --until or raising the limit can empty these rows of meaning.
  constexpr std::uint64_t kLimit = 64 * 1024;  // a few seconds of either recording
  RunCases({
      {"velmor --wav", true, {"old.wav"},
       [](const fs::path& d) { return std::vector<std::string>{Song(d), At(d, "--wav=", "old.wav"), "--until=10"}; },
       1,
       {"velmor: {dir}/old.wav: cannot write (File too large); the recording stops there; the file that was there is "
        "as it was, and the first "},
       {{"old.wav", Kind::old}, {"old.incomplete.wav", Kind::wav}},
       kLimit},
      {"velmor --audio as FLAC", true, {"old.flac"},
       [](const fs::path& d) { return std::vector<std::string>{Song(d), At(d, "--audio=", "old.flac"), "--until=10"}; },
       1,
       {"velmor: --audio={dir}/old.flac is not complete: File too large; the file that was there is as it was, and "
        "what was written is in {dir}/old.incomplete.flac"},
       {{"old.flac", Kind::old}, {"old.incomplete.flac", Kind::flac}},
       kLimit},
      {"mirkalon --wav", false, {"old.wav"},
       [](const fs::path& d) { return std::vector<std::string>{DosDir(d), At(d, "--wav=", "old.wav"), "--until=20"}; },
       1,
       {"mirkalon: {dir}/old.wav: cannot write (File too large); the recording stops there; the file that was there "
        "is as it was"},
       {{"old.wav", Kind::old}, {"old.incomplete.wav", Kind::wav}},
       kLimit},
      {"mirkalon --audio as WAV", false, {"old.wav"},
       [](const fs::path& d) { return std::vector<std::string>{DosDir(d), At(d, "--audio=", "old.wav"), "--until=20"}; },
       1,
       {"mirkalon: --audio={dir}/old.wav is not complete: File too large; the file that was there is as it was, and "
        "what was written is in {dir}/old.incomplete.wav"},
       {{"old.wav", Kind::old}, {"old.incomplete.wav", Kind::wav}},
       kLimit},
      {"where no file was, the recording takes the name", true, {},
       [](const fs::path& d) { return std::vector<std::string>{Song(d), At(d, "--wav=", "new.wav"), "--until=10"}; },
       1,
       {"velmor: {dir}/new.wav: cannot write (File too large); the recording stops there and the file holds its "
        "first "},
       {{"new.wav", Kind::wav}, {"new.incomplete.wav", Kind::missing}},
       kLimit},
  });
}

// Two outcomes are told apart here. If something was captured before the run failed, it is kept
// under the .incomplete name; if nothing was recorded, no such file is made. The old file stays as
// it was in both.
TEST(KeptFiles, AFailedRunOrNothingToRecordReplacesNoFile) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  SKIP_UNLESS_BUILT(MirkalonProgram());
  RunCases({
      {"the intro short of memory: screenshot and video", false, {"old.png", "old.mp4"},
       [](const fs::path& d) {
         // With this little memory the intro ends with code 203, and both captures are set aside.
         // The screenshot's line names old.png twice but counts as one line. Encoding the video is
         // what makes this row need ffmpeg.
         return std::vector<std::string>{DosDir(d), "--memory=64", At(d, "--screenshot=1:", "old.png"),
                                         At(d, "--video=", "old.mp4")};
       },
       203,
       {"mirkalon: screenshot {dir}/old.png at 1.000 s: the program ended with exit code 203; {dir}/old.png is as it "
        "was, and the screenshot is in {dir}/old.incomplete.png\n",
        "mirkalon: video {dir}/old.mp4 is not complete: the program ended with exit code 203; the file that was there "
        "is as it was, and the video is in {dir}/old.incomplete.mp4"},
       {{"old.png", Kind::old}, {"old.incomplete.png", Kind::png}, {"old.mp4", Kind::old},
        {"old.incomplete.mp4", Kind::mp4}},
       std::nullopt,
       true},
      {"a screenshot due after the end, where no file was", false, {},
       [](const fs::path& d) {
         // The program ends long before second 30, so the last screen is saved instead. No file
         // had the name, so the picture goes to new.png itself and not to new.incomplete.png.
         return std::vector<std::string>{DosDir(d), "--memory=64", At(d, "--screenshot=30:", "new.png")};
       },
       203,
       {"mirkalon: screenshot at 30.000 s shows the last screen: the program ended at "},
       {{"new.png", Kind::png}, {"new.incomplete.png", Kind::missing}}},
      {"music that is no module in the DOS directory", false, {"old.png"},
       [](const fs::path& d) {
         // The text file is met only once the intro is running, so the code is 100 and there is a
         // last screen to keep. The same kind of file given by --music is refused with code 2
         // before the start.
         return std::vector<std::string>{DosDir(d, "some notes\nof mine\n"), At(d, "--screenshot=4:", "old.png")};
       },
       100,
       {"mirkalon: {dir}/D/mirkalon.dat: this is a text file, not a MOD module\n",
        "; {dir}/old.png is as it was, and the last screen is in {dir}/old.incomplete.png"},
       {{"old.png", Kind::old}, {"old.incomplete.png", Kind::png}}},
      {"velmor with no card", true, {"old.wav"},
       [](const fs::path& d) {
         return std::vector<std::string>{Song(d), "--card=none", At(d, "--wav=", "old.wav"), "--until=3"};
       },
       1,
       {"velmor: {dir}/old.wav: no sound card is fitted (--card=none); nothing was recorded, and the file that was "
        "there is as it was"},
       {{"old.wav", Kind::old}, {"old.incomplete.wav", Kind::missing}}},
      {"velmor's listening file with no card", true, {"old.flac"},
       [](const fs::path& d) {
         return std::vector<std::string>{Song(d), "--card=none", At(d, "--audio=", "old.flac"), "--until=3"};
       },
       1,
       {"velmor: --audio={dir}/old.flac: no sound card is fitted (--card=none); nothing was recorded, and the file "
        "that was there is as it was\n"},
       {{"old.flac", Kind::old}, {"old.incomplete.flac", Kind::missing}}},
      {"the intro with no card", false, {"old.wav"},
       [](const fs::path& d) {
         // A recording was asked for and could not be made, so the code is 1.
         return std::vector<std::string>{DosDir(d), "--card=none", At(d, "--wav=", "old.wav"), "--until=8"};
       },
       1,
       {"mirkalon: {dir}/old.wav: no sound card is fitted (--card=none); nothing was recorded, and the file that was "
        "there is as it was\n"},
       {{"old.wav", Kind::old}, {"old.incomplete.wav", Kind::missing}}},
      {"velmor -NOSOUND", true, {"old.wav"},
       [](const fs::path& d) {
         // Here a card is fitted but the player is told not to use it, so the message gives
         // silence as the reason, not a missing card.
         return std::vector<std::string>{Song(d), "-NOSOUND", At(d, "--wav=", "old.wav"), "--until=3"};
       },
       1,
       {"velmor: {dir}/old.wav: the card played no sound (-NOSOUND, or no card answered); nothing was recorded, and "
        "the file that was there is as it was"},
       {{"old.wav", Kind::old}, {"old.incomplete.wav", Kind::missing}}},
      {"velmor -I7, the card on 5", true, {"old.wav"},
       [](const fs::path& d) { return std::vector<std::string>{Song(d), "-I7", At(d, "--wav=", "old.wav")}; },
       1,
       {"no sound block has ended for 2 seconds: the player uses port 220h, IRQ 7, DMA 1; the card fitted is set "
        "to port 220h, IRQ 5, DMA 1 (see -I, -D and -A)\n",
        "velmor: {dir}/old.wav: the program ended with exit code 1; the file that was there is as it was, and what "
        "was recorded ("},
       {{"old.wav", Kind::old}, {"old.incomplete.wav", Kind::wav}}},
  });
}

// Each of these rows expects code 2 and a refusal before anything is written: old files keep their
// bytes, and no .incomplete name is involved.
TEST(KeptFiles, WhatTheRunReadsAndWritesIsRefusedBeforeItStarts) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  SKIP_UNLESS_BUILT(MirkalonProgram());
  RunCases({
      {"--wav over the DOS directory's music", false, {},
       [](const fs::path& d) {
         return std::vector<std::string>{DosDir(d), At(d, "--wav=", "D/mirkalon.dat"), "--until=2"};
       },
       2,
       {"mirkalon: --wav={dir}/D/mirkalon.dat: that is the intro's music ({dir}/D/mirkalon.dat); it is never "
        "written over\n"}},
      {"--video over it under another case of its name", false, {},
       [](const fs::path& d) {
         const std::string dos = DosDir(d);
         // The file gets its new name after DosDir has made it and before the program starts. The
         // intro has to find its music whatever the case of the letters, and the refusal gives the
         // name as it is on the disk.
         fs::rename(d / "D" / "mirkalon.dat", d / "D" / "MIRKALON.DAT");
         // The --audio name only begins like the music's and is a different file, so just one
         // refusal is wanted, the one for --video.
         return std::vector<std::string>{dos, At(d, "--audio=", "D/MIRKALON.DAT.wav"), At(d, "--video=", "D/MIRKALON.DAT"),
                                         "--until=2"};
       },
       2,
       {"that is the intro's music ({dir}/D/MIRKALON.DAT); it is never written over\n"}},
      {"a screenshot over --music's file", false, {},
       [](const fs::path& d) {
         // The module is given a .png name so that the screenshot passes the rule on endings,
         // tested in the last row here, and is refused for being the module's own file.
         Playable().writeTo(d / "song.png");
         return std::vector<std::string>{At(d, "--music=", "song.png"), At(d, "--screenshot=1:", "song.png")};
       },
       2,
       {"mirkalon: --screenshot=..:{dir}/song.png: that is the module being played; it is never written over\n"}},
      {"--music that is a text file", false, {"old.png"},
       [](const fs::path& d) {
         std::ofstream(d / "notes.txt") << "some notes\nof mine\n";
         return std::vector<std::string>{At(d, "--music=", "notes.txt"), At(d, "--screenshot=1:", "old.png")};
       },
       2,
       {"mirkalon: --music={dir}/notes.txt: this is a text file, not a MOD module\n"},
       {{"old.png", Kind::old}}},
      {"--music that is an XM module", false, {},
       [](const fs::path& d) {
         // Seventeen characters of the XM signature and three zero bytes, enough for the message
         // to name the format. The rest of a module is not needed.
         ModuleBuilder::WriteBytes(d / "tune.xm", {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l',
                                                   'e', ':', ' ', 0, 0, 0});
         return std::vector<std::string>{At(d, "--music=", "tune.xm")};
       },
       2,
       {"mirkalon: --music={dir}/tune.xm: this is an XM module, not a MOD module\n"}},
      {"--music that is a sparse file of zeros", false, {},
       [](const fs::path& d) {
         // resize_file works only on a file that exists, so an empty one is made and closed first.
         std::ofstream(d / "zeros.mod").close();
         // The ull matters: in a plain int this shift would not give a positive size.
         fs::resize_file(d / "zeros.mod", 1ull << 31);  // 2 GiB of holes: no space taken
         return std::vector<std::string>{At(d, "--music=", "zeros.mod")};
       },
       2,
       {"mirkalon: --music={dir}/zeros.mod: this holds only zero bytes where a module's header would be, not a MOD "
        "module\n"}},
      {"a frame folder that holds frames", false, {"frames/frame-000001.png"},
       [](const fs::path& d) {
         // The folder is already there, as RunCases made it for the old frame. Frame 000000 has to
         // stay missing, which shows that the refusal came before the first picture was written.
         return std::vector<std::string>{DosDir(d), At(d, "--frames=", "frames"), "--until=1"};
       },
       2,
       {"mirkalon: --frames={dir}/frames: already holds frames (frame-000001.png); name another folder, or remove "
        "them first\n"},
       {{"frames/frame-000001.png", Kind::old}, {"frames/frame-000000.png", Kind::missing}}},
      {"--wav and --audio naming one file", true, {"both.wav"},
       [](const fs::path& d) {
         // One file spelled in two ways, so comparing the text of the options would not be enough.
         // At keeps the "./", which is why the expected line has it as well.
         return std::vector<std::string>{Song(d), At(d, "--wav=", "both.wav"), At(d, "--audio=", "./both.wav")};
       },
       2,
       {"velmor: --audio={dir}/./both.wav: --wav names the same file; each capture needs a file of its own\n"},
       {{"both.wav", Kind::old}}},
      {"a screenshot named as a JPEG", false, {},
       [](const fs::path& d) { return std::vector<std::string>{At(d, "--screenshot=1:", "shot.jpg")}; },
       2,
       {"a screenshot is a PNG picture: the file's name must end in .png\n"},
       {{"shot.jpg", Kind::missing}}},
  });
}

// A mirkalon.dat that is there but cannot be used ends the intro with code 100. With no such file,
// or with a card that does not answer where the player looks, the intro still ends with 0 and the
// message is the only sign of trouble.
TEST(KeptFiles, TheIntroSaysWhyItsMusicOrCardFailed) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  SKIP_UNLESS_BUILT(MirkalonProgram());
  RunCases({
      {"an empty mirkalon.dat", false, {},
       [](const fs::path& d) { return std::vector<std::string>{DosDir(d, "")}; },
       100,
       {"mirkalon: {dir}/D/mirkalon.dat is empty: the intro's music is a MOD module\n"}},
      {"a short mirkalon.dat", false, {},
       [](const fs::path& d) { return std::vector<std::string>{DosDir(d, std::string(100, '\x01'))}; },
       100,
       {"mirkalon: {dir}/D/mirkalon.dat is 100 bytes, shorter than a MOD module's header of 1084; the read past "
        "its end is the Runtime error 100\n"}},
      {"no mirkalon.dat", false, {},
       [](const fs::path& d) {
         // The folder has to exist but hold nothing, so DosDir, which puts a mirkalon.dat in
         // place, is not used.
         fs::create_directories(d / "empty");
         return std::vector<std::string>{At(d, "--dos-dir=", "empty")};
       },
       0,
       {"mirkalon: {dir}/empty holds no mirkalon.dat, the intro's music (see --dos-dir and --music)\n"}},
      {"the intro on the wrong interrupt line", false, {},
       [](const fs::path& d) { return std::vector<std::string>{DosDir(d), "-I7", "--until=5"}; },
       0,
       {"mirkalon: no sound block has ended for 2 seconds: the player uses port 220h, IRQ 7, DMA 1; the card fitted "
        "is set to port 220h, IRQ 5, DMA 1 (see -I, -D and -A)\n"}},
      {"the intro's card on the second controller", false, {},
       [](const fs::path& d) { return std::vector<std::string>{DosDir(d), "--card-irq=10", "--until=5"}; },
       0,
       {"mirkalon: the card's test block raised no interrupt: the player uses port 220h, IRQ none answered, DMA 1; "
        "the card fitted is set to port 220h, IRQ 10, DMA 1, and IRQ 10 is a line of the second interrupt "
        "controller, which the player cannot take: it takes IRQ 2, 3, 5 or 7 (see -I, -D and -A)\n"}},
      {"velmor's card on the second controller", true, {},
       [](const fs::path& d) { return std::vector<std::string>{Song(d), "--card-irq=10", At(d, "--wav=", "o.wav")}; },
       1,
       {"the card fitted is set to port 220h, IRQ 10, DMA 1, and IRQ 10 is a line of the second interrupt "
        "controller, which the player cannot take: it takes IRQ 2, 3, 5 or 7 (see -I, -D and -A)\n"}},
  });
}

// A sound card that plays, or -NOSOUND, is no fault: the intro's host says nothing of either.
TEST(KeptFiles, TheIntroSaysNothingOfACardThatPlaysOrIsAskedNotTo) {
  SKIP_UNLESS_BUILT(MirkalonProgram());
  // The fitted card is on IRQ 5, as the messages in the rows above show, so -I5 is the setting
  // that matches it.
  for (const char* dos : {"-I5", "-NOSOUND"}) {
    SCOPED_TRACE(dos);
    ScratchDirectory dir;
    const ProgramEnd end = RunProgram(
        {.args = {MirkalonProgram().string(), "--headless", DosDir(dir.path()), dos, "--until=8"}});
    EXPECT_TRUE(end.exited(0)) << end;
    // The whole of standard error is compared, so one extra line about the card would fail here.
    // The 8.000 comes from --until=8 above.
    EXPECT_EQ(end.err, "mirkalon: stopped the emulated PC at 8.000 s (--until)\n");
  }
}

TEST(KeptFiles, RecordingPatternsNameEachFileOnceTheNameIsIn) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  SKIP_UNLESS_BUILT(MirkalonProgram());
  // Gives the two songs as the first arguments, so that one pattern has to make two files. The
  // rows hold this by reference, which works because RunCases calls them before the test returns.
  const auto made = [](const fs::path& d) {
    fs::create_directories(d / "out");
    return std::vector<std::string>{Song(d, "a.mod"), Song(d, "b.mod")};
  };
  RunCases({
      {"velmor --wav=DIR/", true, {},
       [&](const fs::path& d) {
         auto args = made(d);
         // The closing slash, which At keeps, marks a folder: a.mod and b.mod become out/a.wav and
         // out/b.wav.
         args.insert(args.end(), {At(d, "--wav=", "out/")});
         return args;
       },
       0, {}, {{"out/a.wav", Kind::wav}, {"out/b.wav", Kind::wav}}},
      {"velmor --audio=DIR/", true, {},
       [&](const fs::path& d) {
         auto args = made(d);
         // With only a folder named, --audio writes FLAC. In the next row the ending of the name
         // makes it a WAV.
         args.insert(args.end(), {At(d, "--audio=", "out/")});
         return args;
       },
       0, {}, {{"out/a.flac", Kind::flac}, {"out/b.flac", Kind::flac}}},
      {"velmor %n", true, {},
       [&](const fs::path& d) {
         auto args = made(d);
         // %n stands for the song's name without its ending. The "-card" keeps the two captures of
         // one song apart, so two songs give four files.
         args.insert(args.end(), {At(d, "--wav=", "out/%n-card.wav"), At(d, "--audio=", "out/%n.wav")});
         return args;
       },
       0, {},
       {{"out/a-card.wav", Kind::wav}, {"out/b-card.wav", Kind::wav}, {"out/a.wav", Kind::wav},
        {"out/b.wav", Kind::wav}}},
      {"velmor: a pattern's file is checked with the name in", true, {},
       [&](const fs::path& d) {
         auto args = made(d);
         // A folder sits where the second song's recording would go. The names are all checked
         // before the first song plays, so out/a.wav must be missing too.
         fs::create_directories(d / "out" / "b.wav");
         args.insert(args.end(), {At(d, "--wav=", "out/")});
         return args;
       },
       2, {"velmor: --wav={dir}/out/b.wav: is a folder\n"}, {{"out/a.wav", Kind::missing}}},
      {"mirkalon --wav=DIR/ and --audio=%n", false, {},
       [](const fs::path& d) {
         // The name comes from mirkalon.dat here. KindOf knows no Ogg signature, so Kind::other
         // shows only that the file is there and is none of the kinds it knows.
         fs::create_directories(d / "out");
         return std::vector<std::string>{DosDir(d), At(d, "--wav=", "out/"), At(d, "--audio=", "out/%n-speakers.ogg"),
                                         "--until=3"};
       },
       0, {}, {{"out/mirkalon.wav", Kind::wav}, {"out/mirkalon-speakers.ogg", Kind::other}}},
      {"mirkalon --music's name in %n", false, {},
       [](const fs::path& d) {
         // Song both writes the module and gives its path, so the option is joined by hand. With
         // --music the name in %n is that file's, and the result is tune.wav.
         return std::vector<std::string>{"--music=" + Song(d, "tune.mod"), At(d, "--wav=", "%n.wav"), "--until=3"};
       },
       0, {}, {{"tune.wav", Kind::wav}}},
  });
}

}  // namespace
}  // namespace testing_pc
