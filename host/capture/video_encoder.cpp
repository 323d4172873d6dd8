/*
 * Makes a video file by queueing copied pictures and sound under one mutex and letting a single
 * writer thread drain them. The caller's side runs open, then picture and sound in any mix, then
 * close; the writer scales each picture into one reused frame and pushes it down a pipe to a child
 * process, while sound is appended to a file directly. One condition variable carries the wake-ups
 * both ways: new work or the end to the writer, and freed room or a failure to the caller. A
 * failure empties the queues and keeps its reason, which failure() and close() report. close()
 * joins the writer before it touches the pipe or the sound file, then runs the joining step.
 */
#include "host/capture/video_encoder.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/window/display_geometry.hpp"

extern char** environ;

namespace host {

namespace {

// How much may wait for the writer before the caller waits too: some seconds of video.
constexpr std::size_t kMostQueuedBytes = 96u << 20;
// Asked of the kernel for the pipe; the answer is not checked, so a refusal leaves the default
// size and the writer just blocks sooner.
constexpr int kPipeBytes = 1 << 20;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Lowest byte first, whatever the host's order: 0x11223344 is stored as 44 33 22 11.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Runs ffmpeg with `args` (after the program name), standard input from `input` when given.
// Its own process group, and the signals a terminal sends at their defaults.
pid_t Spawn(const std::filesystem::path& ffmpeg, std::vector<std::string> args, int input, std::string* error) {
  args.insert(args.begin(), "ffmpeg");
  // These pointers go into the strings of `args`, so `args` must not change from here until the
  // process is started.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate made as descriptor 0 does not inherit close-on-exec, so the child keeps this one
  // end although both pipe ends are marked to close.
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across an exec, and open() ignores SIGPIPE in this process, so
  // the child needs them reset explicitly.
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Group 0 means a new group whose number is the child's own process id.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    if (error) *error = std::string("cannot start ffmpeg: ") + std::strerror(spawned);
    return -1;
  }
  return pid;
}

// Waits for the process; "" when it succeeded, else what went wrong.
std::string Wait(pid_t pid) {
  int status = 0;
  // A signal arriving during the wait gives EINTR, which says nothing about the child, so the wait
  // is repeated.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::strerror(errno);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  if (WIFSIGNALED(status)) return "ffmpeg failed (signal " + std::to_string(WTERMSIG(status)) + ")";
  return "ffmpeg failed";
}

}  // namespace

std::optional<std::filesystem::path> VideoEncoder::FindFfmpeg() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    // An empty entry means the current directory: "/a::/b" is tried as /a, then ".", then /b.
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / "ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string VideoEncoder::MissingFfmpegMessage() {
  return "video needs the ffmpeg program, which is not installed (on Debian or Ubuntu: apt-get install ffmpeg)";
}

// Sits beside the video under a hidden name: out/a.mp4 gives out/.a.mp4.pictures.mkv. Keeping the
// full name, extension included, lets a.mp4 and a.webm have separate files.
std::filesystem::path VideoEncoder::PicturesFile(const std::filesystem::path& video) {
  std::filesystem::path p = video;
  return p.replace_filename("." + video.filename().string() + ".pictures.mkv");
}

std::filesystem::path VideoEncoder::SoundFile(const std::filesystem::path& video) {
  std::filesystem::path p = video;
  return p.replace_filename("." + video.filename().string() + ".sound.wav");
}

// A std::thread destroyed while joinable ends the program, so an encoder still open is finished
// here; its error text is lost.
VideoEncoder::~VideoEncoder() { close(); }

bool VideoEncoder::open(const std::filesystem::path& file, const VideoFormat& format, std::string* error) {
  close();
  const auto ffmpeg = FindFfmpeg();
  if (!ffmpeg) {
    if (error) *error = MissingFfmpegMessage();
    return false;
  }
  std::error_code ec;
  // Checked up front because the video itself is written only by the second ffmpeg in close(), and
  // a refusal there would come after all the encoding.
  if (!format.replace && std::filesystem::exists(file, ec)) {
    if (error) *error = "the file exists";
    return false;
  }
  format_ = format;
  file_ = file;
  soundFile_ = std::fopen(SoundFile(file).c_str(), "wb");
  if (!soundFile_) {
    if (error) *error = SoundFile(file).string() + ": " + std::strerror(errno);
    return false;
  }
  soundBytes_ = 0;
  // Written now with a zero length to take up the first 44 bytes, so the samples follow it;
  // close() rewrites it with the real size.
  writeSoundHeader();
  int video[2];
  if (::pipe2(video, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    std::fclose(soundFile_);
    soundFile_ = nullptr;
    return false;
  }
  ::fcntl(video[1], F_SETPIPE_SZ, kPipeBytes);
  // A pipe whose reader has gone reports EPIPE to the writer instead of ending this process.
  std::signal(SIGPIPE, SIG_IGN);

  const bool webm = Lower(file.extension().string()) == ".webm";
  std::vector<std::string> args = {"-hide_banner", "-nostats", "-loglevel", "error", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "bgr0",
                                   "-video_size", std::to_string(format.width) + "x" + std::to_string(format.height),
                                   "-framerate", std::to_string(format.fpsNum) + "/" + std::to_string(format.fpsDen),
                                   "-i", "pipe:0"};
  if (webm)
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8",
                             "-row-mt", "1"});
  else
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"});
  // The pictures are sRGB; say so, or players guess the colours of an untagged HD video.
  args.insert(args.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-colorspace", "bt709",
                           "-color_primaries", "bt709", "-color_trc", "bt709", "-f", "matroska",
                           PicturesFile(file).string()});
  // The child has its own copy of the read end by the time this returns. Ours is closed next,
  // since while any reader stays open the writer would never get EPIPE after ffmpeg exits.
  pid_ = Spawn(*ffmpeg, args, video[0], error);
  ::close(video[0]);
  if (pid_ < 0) {
    ::close(video[1]);
    std::fclose(soundFile_);
    soundFile_ = nullptr;
    std::filesystem::remove(SoundFile(file), ec);
    return false;
  }
  videoFd_ = video[1];
  // The state is reset without the lock because the writer thread does not exist yet; it must stay
  // ahead of the thread's start.
  ending_ = broken_ = false;
  brokenWhy_.clear();
  pictureQueue_.clear();
  soundQueue_.clear();
  queuedBytes_ = 0;
  pictures_ = soundFrames_ = 0;
  frame_.assign(static_cast<std::size_t>(format.width) * format.height, 0);
  writer_ = std::thread([this] { writerLoop(); });
  return true;
}

void VideoEncoder::writeSoundHeader() {
  // A WAV of 32-bit float stereo frames; the sizes are right whenever the file is closed.
  std::uint8_t h[44];
  const std::uint32_t rate = static_cast<std::uint32_t>(format_.audioRate);
  std::memcpy(h, "RIFF", 4);
  // 36 is what remains of the 44-byte header after the first 8 bytes. One second at 48000 Hz is
  // 384000 bytes of data, so this field holds 384036 and the data field 384000.
  Put32(h + 4, static_cast<std::uint32_t>(36 + soundBytes_));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 3);  // IEEE float
  Put16(h + 22, 2);
  Put32(h + 24, rate);
  // Two channels of 4 bytes make 8 bytes a frame: 48000 Hz gives 384000 bytes a second.
  Put32(h + 28, rate * 8);
  Put16(h + 32, 8);
  Put16(h + 34, 32);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, static_cast<std::uint32_t>(soundBytes_));
  std::fseek(soundFile_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, soundFile_);
  // Back to the end, so that the next samples are appended and do not overwrite the start.
  std::fseek(soundFile_, 0, SEEK_END);
}

// Tests the total before the new entry is added, so the queue may pass the limit by one entry.
// With 640x400 pictures of 1024000 bytes, 99 are let in and the next call waits. A failure ends
// the wait too, so callers must test broken_ afterwards.
void VideoEncoder::waitForRoom(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return queuedBytes_ < kMostQueuedBytes || broken_; });
}

void VideoEncoder::picture(const std::uint32_t* pixels, int width, int height) {
  if (!isOpen() || width <= 0 || height <= 0) return;
  Picture p;
  // Copied before the lock is taken, so the writer is not held up meanwhile. The rows must lie end
  // to end, with no padding between them.
  p.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
  p.width = width;
  p.height = height;
  ++pictures_;
  std::unique_lock lock(mutex_);
  waitForRoom(lock);
  if (broken_) return;
  queuedBytes_ += p.pixels.size() * 4;
  pictureQueue_.push_back(std::move(p));
  changed_.notify_all();
}

void VideoEncoder::sound(const float* stereo, std::size_t frames) {
  if (!isOpen() || frames == 0) return;
  soundFrames_ += static_cast<std::int64_t>(frames);
  std::unique_lock lock(mutex_);
  waitForRoom(lock);
  if (broken_) return;
  // Two floats a frame; stretches from several calls run together here, and the writer takes them
  // as one.
  soundQueue_.insert(soundQueue_.end(), stereo, stereo + 2 * frames);
  queuedBytes_ += 2 * frames * sizeof(float);
  changed_.notify_all();
}

void VideoEncoder::scaleInto(const Picture& picture) {
  // The emulated screen at 4:3 in the middle of the video's picture, black around it.
  const Rect r = Fit4x3(format_.width, format_.height);
  // Bars exist only when the rectangle is smaller than the frame; otherwise the scaled picture
  // covers every pixel and clearing would be wasted. The scaler gets the full frame width as its
  // stride: a rectangle at x 240, y 0 starts at pixel 240 of each row.
  if (r.w != format_.width || r.h != format_.height) std::fill(frame_.begin(), frame_.end(), 0u);
  scaler_.scale(picture.pixels.data(), picture.width, picture.height,
                frame_.data() + static_cast<std::size_t>(r.y) * format_.width + r.x, r.w, r.h, format_.width);
}

bool VideoEncoder::writeSound(const std::vector<float>& stereo) {
  const std::size_t bytes = stereo.size() * sizeof(float);
  if (std::fwrite(stereo.data(), 1, bytes, soundFile_) != bytes) return false;
  // Counted only after a complete write, as the header's sizes are taken from this total.
  soundBytes_ += bytes;
  return true;
}

std::optional<std::string> VideoEncoder::failure() {
  std::lock_guard lock(mutex_);
  if (!broken_) return std::nullopt;
  return brokenWhy_;
}

// Takes the mutex itself, so it must be called without it. The first reason is kept, and zeroing
// the byte count along with the queues keeps the two in agreement while the notify releases a
// caller waiting for room.
void VideoEncoder::fail(std::string why) {
  std::lock_guard lock(mutex_);
  if (!broken_) brokenWhy_ = std::move(why);
  broken_ = true;
  pictureQueue_.clear();
  soundQueue_.clear();
  queuedBytes_ = 0;
  changed_.notify_all();
}

void VideoEncoder::writerLoop() {
  Picture next;
  std::vector<float> sound;
  for (;;) {
    bool havePicture = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return ending_ || broken_ || !pictureQueue_.empty() || !soundQueue_.empty(); });
      // Ending alone is not enough to leave: what is still queued is written first. A failure
      // leaves at once, its queues being already empty.
      if (broken_ || (ending_ && pictureQueue_.empty() && soundQueue_.empty())) return;
      if (!pictureQueue_.empty()) {
        next = std::move(pictureQueue_.front());
        pictureQueue_.pop_front();
        queuedBytes_ -= next.pixels.size() * 4;
        havePicture = true;
      }
      // Takes all the waiting sound in one step and hands back the emptied buffer for reuse.
      // Pictures are taken one a round, so sound never waits behind a run of them.
      sound.swap(soundQueue_);
      soundQueue_.clear();
      queuedBytes_ -= sound.size() * sizeof(float);
      changed_.notify_all();
    }
    // The lock has been released by now, so slow disk and pipe writes do not block the caller, and
    // fail() can take it.
    if (!sound.empty() && !writeSound(sound)) return fail(SoundFile(file_).string() + ": " + std::strerror(errno));
    sound.clear();
    if (!havePicture) continue;
    scaleInto(next);
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame_.data());
    std::size_t left = frame_.size() * sizeof(std::uint32_t);
    while (left > 0) {
      // One write may accept only part of a frame, so the pointer and the remainder move on by
      // what was taken. A 1280x960 frame is 4915200 bytes, well over the pipe's requested size.
      const ssize_t n = ::write(videoFd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(std::string("ffmpeg stopped taking pictures (") + std::strerror(errno) + ")");
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
}

bool VideoEncoder::close(std::string* error) {
  if (!isOpen()) return true;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    changed_.notify_all();
  }
  // The writer must be done before its descriptor is closed. Closing it is what tells ffmpeg the
  // input has ended, so it also has to come before the wait, which would otherwise never return.
  writer_.join();
  ::close(videoFd_);
  videoFd_ = -1;
  std::string why = Wait(pid_);
  pid_ = -1;
  // Both reasons are joined, as in "ffmpeg stopped taking pictures (Broken pipe); ffmpeg failed
  // (exit status 1)". No lock is needed once the writer has been joined.
  if (broken_) why = brokenWhy_ + (why.empty() ? "" : "; " + why);
  writeSoundHeader();
  // fclose comes first in the test so that it runs even after an earlier failure; it flushes
  // buffered samples, so a full disk may show only here.
  if (std::fclose(soundFile_) != 0 && why.empty()) why = SoundFile(file_).string() + ": " + std::strerror(errno);
  soundFile_ = nullptr;
  std::error_code ec;
  if (why.empty()) {
    // The pictures as they are and the sound encoded, into the video itself.
    const std::string ext = Lower(file_.extension().string());
    std::vector<std::string> args = {"-hide_banner", "-nostats", "-loglevel", "error", format_.replace ? "-y" : "-n",
                                     "-i", PicturesFile(file_).string(), "-i", SoundFile(file_).string(),
                                     "-map", "0:v", "-map", "1:a", "-c:v", "copy"};
    // Each container's sound in a form it can place exactly: AAC in MP4 with its start trimmed
    // by an edit list, Opus in WebM with its codec delay, lossless FLAC in Matroska.
    if (ext == ".webm") args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
    else if (ext == ".mkv") args.insert(args.end(), {"-c:a", "flac"});
    else args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    // Moves the index to the front of the file, so playback can begin before the whole file has
    // arrived.
    if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(file_.string());
    const auto ffmpeg = FindFfmpeg();
    // An input of -1 gives ffmpeg /dev/null, so it cannot read from the terminal. A failed start
    // fills `why`; if it is still empty, the program was not found.
    const pid_t mux = ffmpeg ? Spawn(*ffmpeg, args, -1, &why) : -1;
    if (mux > 0) why = Wait(mux);
    else if (why.empty()) why = MissingFfmpegMessage();
  }
  // The two working files go only after the video is complete; on any failure they stay, and the
  // message names them.
  if (why.empty()) {
    std::filesystem::remove(PicturesFile(file_), ec);
    std::filesystem::remove(SoundFile(file_), ec);
    return true;
  }
  if (error) *error = why + " (the pictures and the sound are kept in " + PicturesFile(file_).string() + " and " +
                      SoundFile(file_).string() + ")";
  return false;
}

}  // namespace host
