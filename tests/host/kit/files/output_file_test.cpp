// Files a run writes never harm what is there: every kind of target a user can name, through the
// output-file primitive and through the built programs, and what is left of it afterwards.
#include "host/kit/files/output_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "tests/host/capture_helpers.hpp"
#include "tests/support/programs.hpp"

namespace {

using namespace capture_test;

// A path that cannot be opened gives an empty string, the same as an empty file. On a FIFO the
// open blocks until a writer comes, and the read ends when the last writer has closed it.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists one level by bare file name, hidden names included, so a forgotten temporary file shows
// up. The set makes comparisons independent of the order in which the directory returns its
// entries.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// What a path is, as lstat sees it: its kind, inode, and a link's target or a file's bytes.
struct State {
  bool exists = false;
  mode_t kind = 0;
  ino_t inode = 0;
  // The device a node stands for (st_rdev), not the file system it lies on. It tells one device
  // node from another of the same kind.
  dev_t device = 0;
  std::string content;
  // Compares all five fields, so a file swapped for another with the same bytes still differs by
  // its inode. Two missing paths are equal, since both keep the defaults.
  bool operator==(const State&) const = default;
};

// Uses lstat, so a link is described as a link and what it points to has to be looked at
// separately. A path that is not there comes back as the default State, with exists false.
State StateOf(const fs::path& p) {
  State s;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.kind = st.st_mode & S_IFMT;
  s.inode = st.st_ino;
  s.device = st.st_rdev;
  // FIFOs, devices and folders keep an empty content: opening a FIFO here would block with no
  // writer, and their kind, inode and device number are enough to compare.
  if (S_ISLNK(st.st_mode))
    s.content = fs::read_symlink(p).string();
  else if (S_ISREG(st.st_mode))
    s.content = Read(p);
  return s;
}

// Reads a FIFO to its end on a thread of its own, so that a writer can open it.
struct FifoReader {
  // The thread captures `this` to store its result, so a reader has to stay where it was built.
  // The path is copied into the lambda and may go out of scope.
  explicit FifoReader(const fs::path& fifo) : thread([this, fifo] { got = Read(fifo); }) {}
  // Destroying a thread that is still joinable ends the process, so a test that leaves early
  // through a failed ASSERT still has to join here. The wait lasts until a writer has opened and
  // closed the FIFO.
  ~FifoReader() { join(); }
  void join() {
    // Lets a test join first, to look at `got`, and the destructor join again without an error.
    if (thread.joinable()) thread.join();
  }
  // Declared before the thread because members are built in order: the string must exist before
  // the thread assigns to it. It may be read only after join().
  std::string got;
  std::thread thread;
};

class OutputFiles : public ScratchDir {};

// Each case makes its target in a fresh folder, records the state of everything there, writes four
// bytes through OutputFile, and commits or abandons. The table says whether the target should then
// hold the new bytes or be exactly what it was.
TEST_F(OutputFiles, EveryKindOfTargetIsWrittenWholeOrLeftAsItWas) {
  const bool root = ::geteuid() == 0;
  enum class End { Commit, Abandon };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;  // makes the target as the user had it
    End end;
    host::OutputOptions options;
    bool opens;     // whether open() takes it
    bool stream;    // taken as a stream
    bool replaced;  // the target holds what was written afterwards
    bool needsRoot = false;
  };
  const auto none = [](const fs::path&) {};
  const auto regular = [](const fs::path& p) {
    std::ofstream(p) << "the user's file";
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  };
  const auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
  const auto device = [](const fs::path& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); };
  // Makes the real target beside the link under the name "linked", then points the link at it by
  // that relative name. With `none` nothing is made, so the link dangles; with `regular`, out.wav
  // leads to a file holding the user's text.
  const auto linkTo = [](std::function<void(const fs::path&)> target) {
    return [target](const fs::path& p) {
      target(p.parent_path() / "linked");
      fs::create_symlink("linked", p);
    };
  };
  host::OutputOptions keep;
  keep.replace = false;
  host::OutputOptions unnamed;
  unnamed.unnamed = true;
  const Case cases[] = {
      {"a new name", none, End::Commit, {}, true, false, true},
      {"a new name, abandoned", none, End::Abandon, {}, true, false, false},
      {"a new name, unnamed while written", none, End::Commit, unnamed, true, false, true},
      {"a file", regular, End::Commit, {}, true, false, true},
      {"a file whose writer gave up (a module that did not load)", regular, End::Abandon, {}, true, false, false},
      {"a file, unnamed while written, given up", regular, End::Abandon, unnamed, true, false, false},
      {"a file that must not be replaced", regular, End::Commit, keep, false, false, false},
      {"a link to a file", linkTo(regular), End::Commit, {}, false, false, false},
      {"a link to nothing", linkTo(none), End::Commit, {}, false, false, false},
      {"a link to a FIFO", linkTo(fifo), End::Commit, {}, true, true, false},
      {"a FIFO", fifo, End::Commit, {}, true, true, false},
      {"a FIFO, abandoned", fifo, End::Abandon, {}, true, true, false},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, End::Commit, {}, false, false, false},
      {"a device", device, End::Commit, {}, true, true, false, true},
      {"a device, abandoned", device, End::Abandon, {}, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;  // mknod needs root; the FIFO cases stand for it
    const fs::path case_dir = dir / "case";
    fs::remove_all(case_dir);
    fs::create_directories(case_dir);
    const fs::path target = case_dir / "out.wav";
    c.make(target);
    // The target's own state stops at the link, so a write that went through the link would show
    // only in the state of "linked".
    const State before = StateOf(target), linked = StateOf(case_dir / "linked");
    const std::set<std::string> namesBefore = Names(case_dir);

    std::optional<FifoReader> reader;
    struct stat st {};
    // Uses stat, which follows links, so that the link to a FIFO gets a reader as well. Opening a
    // FIFO for writing needs someone at the other end, so the reader has to start before open().
    if (::stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) reader.emplace(target);
    host::OutputFile out;
    std::string why;
    const bool opened = out.open(target, &why, c.options);
    EXPECT_EQ(opened, c.opens) << why;
    if (!opened) {
      EXPECT_FALSE(why.empty());
      if (reader) {  // let the reader go
        // After a refused open the reader may still be waiting for a writer. Opening and closing
        // the write end gives it an end of file; O_NONBLOCK makes this attempt fail at once, not
        // hang, when no reader is there yet.
        const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    } else {
      EXPECT_EQ(out.isStream(), c.stream);
      EXPECT_TRUE(out.write("RIFF", 4));
      if (c.end == End::Commit)
        EXPECT_TRUE(out.commit(&why)) << why;
      else
        out.abandon();
    }
    if (reader) {
      reader->join();
      // An abandoned stream is expected to deliver "RIFF" too: bytes that went into a FIFO cannot
      // be taken back, unlike those of a file that has not yet taken its name.
      EXPECT_EQ(reader->got, opened ? "RIFF" : "");
    }
    const State after = StateOf(target);
    if (c.replaced) {
      EXPECT_EQ(after.kind, S_IFREG);
      EXPECT_EQ(after.content, "RIFF");
      if (before.exists) {  // a replaced file keeps its permissions
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // 0640 is what `regular` set: read and write for the owner, read for the group. A file
        // newly made under the common umask of 022 would have 0644, so the mode must have been
        // carried over.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
      }
    } else {
      // For a new name that was abandoned, both sides are the default State, which proves that no
      // file appeared. For an existing file, the inode must match as well as the bytes.
      EXPECT_EQ(after, before);
    }
    EXPECT_EQ(StateOf(case_dir / "linked"), linked);
    // Nothing else is left: no temporary file, no part, no renamed original.
    std::set<std::string> expected = namesBefore;
    // Adds a name only where the target was new; inserting one that is already in the set changes
    // nothing.
    if (c.replaced) expected.insert("out.wav");
    EXPECT_EQ(Names(case_dir), expected);
  }
}

// What is not complete replaces no file: it goes beside one that was there, under a name no file
// has, and takes the target's name only where none was.
TEST_F(OutputFiles, AnIncompleteFileGoesBesideTheFileThatWasThere) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // files there first, each holding "old"
    bool unnamed;
    std::string keptAs;  // where the new bytes are afterwards
  };
  const Case cases[] = {
      {"nothing there", {}, false, "out.wav"},
      {"nothing there, written unnamed", {}, true, "out.wav"},
      {"a file there", {"out.wav"}, false, "out.incomplete.wav"},
      {"a file there, written unnamed", {"out.wav"}, true, "out.incomplete.wav"},
      {"a file there and one kept before", {"out.wav", "out.incomplete.wav"}, false, "out.incomplete-2.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the fixture's own folder, not a subfolder, so that Names(dir) below sees nothing but
    // this case's files.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& name : c.before) std::ofstream(dir / name) << "old";
    host::OutputFile out;
    ASSERT_TRUE(out.open(dir / "out.wav", nullptr, host::OutputOptions{.unnamed = c.unnamed}));
    // Every non-empty `before` list in the table contains out.wav, so a non-empty list means that
    // the target itself exists.
    EXPECT_EQ(out.replacesFile(), !c.before.empty());
    ASSERT_TRUE(out.write("new", 3));
    fs::path kept;
    std::string why;
    ASSERT_TRUE(out.keepIncomplete(&kept, &why)) << why;
    EXPECT_EQ(kept, dir / c.keptAs);
    EXPECT_EQ(Read(dir / c.keptAs), "new");
    // Covers the part kept earlier as well as the target: in the last case both out.wav and
    // out.incomplete.wav must still hold "old", and the new bytes take the -2 name.
    for (const std::string& name : c.before) EXPECT_EQ(Read(dir / name), "old") << name;
    std::set<std::string> expected(c.before.begin(), c.before.end());
    expected.insert(c.keptAs);
    EXPECT_EQ(Names(dir), expected);  // no temporary file stays
  }
}

// Writes to one pipe through both path spellings of its descriptor. The second pass works only if
// committing the first left the test's own write end open.
TEST_F(OutputFiles, StandardOutputAndOpenDescriptorsAreStreamsAsTheyAre) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  for (const std::string name : {"/dev/fd/", "/proc/self/fd/"}) {
    SCOPED_TRACE(name);
    host::OutputFile out;
    std::string why;
    ASSERT_TRUE(out.open(name + std::to_string(pipe[1]), &why)) << why;
    EXPECT_TRUE(out.isStream());
    EXPECT_TRUE(out.temporary().empty());
    // Nobody reads until the loop is over, which is fine for so few bytes: they wait in the pipe's
    // buffer and the write does not block.
    EXPECT_TRUE(out.write("ab", 2));
    EXPECT_TRUE(out.commit(&why)) << why;
  }
  ::close(pipe[1]);
  char got[8] = {};
  // Two passes of two bytes are already buffered, so a single read returns all four.
  EXPECT_EQ(::read(pipe[0], got, sizeof got), 4);
  EXPECT_EQ(std::string(got, 4), "abab");
  ::close(pipe[0]);
  // "-" and /dev/stdout are this process's standard output, never a path to rename.
  for (const std::string name : {"-", "/dev/stdout"}) {
    host::OutputFile out;
    ASSERT_TRUE(out.open(name));
    EXPECT_TRUE(out.isStream()) << name;
    // Nothing was written, so the test's own output gets no stray bytes.
    out.abandon();
  }
  // Had the name been handled as an ordinary target, a file would now stand where the link was.
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// Asks WhyNot first and then really opens the same target, so that the early answer and the later
// outcome are held to each other for every kind in the table.
TEST_F(OutputFiles, WhyNotSaysWhatOpenWouldRefuseWithoutMakingAnything) {
  std::ofstream(dir / "file") << "x";
  fs::create_symlink("file", dir / "link");
  fs::create_directory(dir / "folder");
  struct Case {
    fs::path target;
    bool refused;
  };
  const Case cases[] = {
      {dir / "new.mp4", false}, {dir / "file", false},           {dir / "link", true},
      {dir / "folder", true},   {dir / "no" / "such.mp4", true}, {"-", false},
  };
  for (const auto& c : cases) {
    const auto why = host::OutputFile::WhyNot(c.target);
    EXPECT_EQ(why.has_value(), c.refused) << c.target << ": " << why.value_or("");
    // Goes out of scope without a commit or an abandon, so its destructor has to drop what open()
    // began.
    host::OutputFile out;
    EXPECT_EQ(out.open(c.target), !c.refused) << c.target;
  }
  // The same three names as at the start: new.mp4 was opened but not committed, so neither it nor
  // a temporary file may remain.
  EXPECT_EQ(Names(dir), (std::set<std::string>{"file", "folder", "link"}));
}

TEST_F(OutputFiles, SameFileSeesThroughLinksAndOtherNames) {
  std::ofstream(dir / "song.mod") << "M.K.";
  // Has the same bytes as song.mod but is a file of its own, so a comparison by content would
  // wrongly call the two the same.
  std::ofstream(dir / "other.mod") << "M.K.";
  fs::create_symlink("song.mod", dir / "alias.mod");
  fs::create_hard_link(dir / "song.mod", dir / "hard.mod");
  EXPECT_TRUE(host::SameFile(dir / "song.mod", dir / "song.mod"));
  EXPECT_TRUE(host::SameFile(dir / "song.mod", dir / "." / "song.mod"));
  EXPECT_TRUE(host::SameFile(dir / "song.mod", dir / "alias.mod"));
  EXPECT_TRUE(host::SameFile(dir / "song.mod", dir / "hard.mod"));
  EXPECT_FALSE(host::SameFile(dir / "song.mod", dir / "other.mod"));
  // A path that does not exist is the same file as nothing, and asking about it must not throw.
  EXPECT_FALSE(host::SameFile(dir / "song.mod", dir / "missing.wav"));
}

// Looks at the folder twice, while the descriptor is open and after it is closed, because a name
// could appear at either time. The caller owns the descriptor and closes it.
TEST_F(OutputFiles, ScratchFilesHaveNoName) {
  std::string why;
  const int fd = host::ScratchFile(dir, &why);
  ASSERT_GE(fd, 0) << why;
  EXPECT_EQ(::write(fd, "abc", 3), 3);
  EXPECT_TRUE(Names(dir).empty());
  ::close(fd);
  EXPECT_TRUE(Names(dir).empty());
}

// Runs the real programs against targets they must refuse or cannot finish, then compares the
// target, what a link leads to and the folder's names with what was there before.
TEST_F(OutputFiles, TheProgramsLeaveEveryTargetAsItWasWhenTheyCannotWriteItWhole) {
  SKIP_UNLESS_BUILT(testing_pc::VelmorProgram());
  SKIP_UNLESS_BUILT(testing_pc::MirkalonProgram());
  const bool root = ::geteuid() == 0;
  const std::string velmor = testing_pc::VelmorProgram().string(), intro = testing_pc::MirkalonProgram().string();
  const std::string assets = "--dos-dir=" + testing_pc::AssetsDir().string();
  const auto file = [](const fs::path& p) { std::ofstream(p) << "the user's file"; };
  const auto device = [](unsigned minor) {
    return [minor](const fs::path& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0); };
  };
  const auto link = [](const fs::path& p) {
    std::ofstream(p.parent_path() / "linked") << "the user's file";
    fs::create_symlink("linked", p);
  };
  const auto module = [](const fs::path& p) { fs::copy_file(testing_pc::AssetsDir() / "mirkalon.dat", p); };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> args;  // "@" stands for the target
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"an existing file, and a module that does not load", file, {velmor, "not-a-module.bin", "--wav=@"}},
      {"a device, and a module that does not load", device(3), {velmor, "not-a-module.bin", "--wav=@"}, true},
      {"a full device for a screenshot",
       device(7),
       {intro, "--headless", assets, "--key-at=3", "--screenshot=1:@"},
       true},
      {"a link for the intro's recording", link, {intro, "--headless", assets, "--until=2", "--wav=@"}},
      {"a link for a screenshot", link, {intro, "--headless", assets, "--until=2", "--screenshot=1:@"}},
      {"the module being played", module, {velmor, "@", "--until=2", "--wav=@"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;
    const fs::path case_dir = dir / "case";
    fs::remove_all(case_dir);
    fs::create_directories(case_dir);
    // Made before the names are recorded, so it counts as part of the folder in every case,
    // including those that do not use it.
    std::ofstream(case_dir / "not-a-module.bin") << std::string(2000, 'x');
    const fs::path target = case_dir / "target";
    c.make(target);
    const State before = StateOf(target), linked = StateOf(case_dir / "linked");
    const std::set<std::string> names = Names(case_dir);
    testing_pc::ProgramRun run;
    for (std::string a : c.args) {
      // Works on a copy of the argument and replaces its first "@" only: "--screenshot=1:@"
      // becomes "--screenshot=1:" followed by the target's path. The module case has "@" in two
      // arguments, so the program gets one path as both input and output.
      if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, target.string());
      if (a == "not-a-module.bin") a = (case_dir / a).string();
      run.args.push_back(a);
    }
    const testing_pc::ProgramEnd end = testing_pc::RunProgram(run);
    // Asks only for an orderly end, without a timeout or a signal. The exit status is left out,
    // though it is printed with the rest when a check fails.
    EXPECT_TRUE(end.started && !end.timedOut && end.signal == 0) << end;
    EXPECT_EQ(StateOf(target), before) << end;
    EXPECT_EQ(StateOf(case_dir / "linked"), linked);
    EXPECT_EQ(Names(case_dir), names) << end;
  }
}

TEST_F(OutputFiles, AFifoTakesTheRecordingAsAStreamAndStaysAFifo) {
  SKIP_UNLESS_BUILT(testing_pc::VelmorProgram());
  const fs::path fifo = dir / "song.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Has to be running before the program starts, since the program's open of the FIFO for writing
  // needs a reader.
  FifoReader reader(fifo);
  const testing_pc::ProgramEnd end = testing_pc::RunProgram(
      {.args = {testing_pc::VelmorProgram().string(), (testing_pc::AssetsDir() / "mirkalon.dat").string(), "--until=3",
                "--wav=" + fifo.string()}});
  // Waits for the end of the stream; until then `got` belongs to the reader's thread.
  reader.join();
  EXPECT_TRUE(end.started && !end.timedOut) << end;
  EXPECT_EQ(StateOf(fifo).kind, S_IFIFO);
  // A WAV header takes 44 bytes, so anything longer proves that samples came through as well.
  ASSERT_GT(reader.got.size(), 44u);
  EXPECT_EQ(reader.got.substr(0, 4), "RIFF");
  EXPECT_EQ(Names(dir), std::set<std::string>{"song.wav"});
}

}  // namespace
