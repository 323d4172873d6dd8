#include "host/native/video_encoder.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace host {

namespace {

// How much may wait for the worker before the caller waits too: some seconds of pictures.
constexpr std::size_t kMostQueuedBytes = 96u << 20;
constexpr int kPipeBytes = 1 << 20;
// x264's speed against size, measured on 15 s of the scene at 1280x960 and CRF 18: superfast
// 2.7 s for 15.1 MB; ultrafast 1.7 s for 18.8 MB, which its lack of B-frames and of CABAC makes
// large. Tuned for animation (B-frames, more references) and with CABAC back, ultrafast takes
// 1.5 s for 13.4 MB at the same PSNR. Its deblocking filter stays off, which suits sharp pixels.
constexpr const char* kX264Preset = "ultrafast";
constexpr const char* kX264Tune = "animation";
constexpr const char* kX264Params = "cabac=1";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Runs ffmpeg with `args` (after the program name), standard input from `input` when given, and
// `inherit` as its descriptors 3, 4, ..., and standard output into `output` when given. Its own process group, and the
// signals a terminal sends at their defaults.
pid_t Spawn(const std::filesystem::path& ffmpeg, std::vector<std::string> args, int input,
            const std::vector<int>& inherit, std::string* error, int output = -1) {
  args.insert(args.begin(), "ffmpeg");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Out of the way of 3, 4, ... first, so that no move overwrites another's source.
  std::vector<int> high;
  for (int fd : inherit) {
    high.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, 64));
    if (high.back() < 0) {
      if (error) *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
      for (int h : high)
        if (h >= 0) ::close(h);
      return -1;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
  for (std::size_t i = 0; i < high.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, high[i], static_cast<int>(3 + i));
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (int fd : high) ::close(fd);
  if (spawned != 0) {
    if (error) *error = std::string("cannot start ffmpeg: ") + std::strerror(spawned);
    return -1;
  }
  return pid;
}

// Waits for the process; "" when it succeeded, else what went wrong.
std::string Wait(pid_t pid) {
  int status = 0;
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
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / "ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string VideoEncoder::MissingFfmpegMessage() {
  return "video needs the ffmpeg program, which is not installed (on Debian or Ubuntu: apt-get install ffmpeg)";
}

namespace {

// The muxer for a video file's extension; "" for one that is not made. Only the containers whose
// pictures and sound this encoder chooses (H.264 with AAC or FLAC, VP9 with Opus) and that have
// been tried are offered, rather than whatever ffmpeg can name: an .avi, say, takes H.264 but
// not with the timing this needs, and would fail only at the very end.
std::string MuxerFor(const std::filesystem::path& file) {
  const std::string ext = Lower(file.extension().string());
  if (ext == ".mp4" || ext == ".m4v") return "mp4";
  if (ext == ".mov") return "mov";
  if (ext == ".mkv") return "matroska";
  if (ext == ".webm") return "webm";
  return {};
}

}  // namespace

std::optional<std::string> VideoEncoder::WhyNot(const std::filesystem::path& file) {
  if (MuxerFor(file).empty()) {
    const std::string ext = file.extension().string();
    return (ext.empty() ? std::string("a file name without an extension") : "a " + ext + " file") +
           " is not a video this can make; name it .mp4, .m4v, .mkv, .mov or .webm";
  }
  if (!FindFfmpeg()) return MissingFfmpegMessage();
  return OutputFile::WhyNot(file);
}

VideoEncoder::~VideoEncoder() { close(); }

bool VideoEncoder::open(const std::filesystem::path& file, const VideoFormat& format, std::string* error) {
  close();
  muxer_ = MuxerFor(file);
  if (muxer_.empty()) {
    if (error) *error = *WhyNot(file);
    return false;
  }
  if (!FindFfmpeg()) {
    if (error) *error = MissingFfmpegMessage();
    return false;
  }
  if (format.fpsNum <= 0 || format.fpsDen <= 0 || format.width < 2 || format.height < 2 || format.width % 2 ||
      format.height % 2) {
    if (error) *error = "no frame rate or even size for the video";
    return false;
  }
  OutputOptions how;
  how.replace = format.replace;
  how.unnamed = true;
  if (!out_.open(file, error, how)) return false;
  // A pipe whose reader has gone reports EPIPE to the writer instead of ending this process.
  std::signal(SIGPIPE, SIG_IGN);
  format_ = format;
  file_ = file;
  pictureQueue_.clear();
  soundQueue_.clear();
  queuedBytes_ = 0;
  ending_ = broken_ = done_ = false;
  brokenWhy_.clear();
  result_.clear();
  pictures_ = soundFrames_ = 0;
  open_ = true;
  worker_ = std::thread([this] { work(); });
  return true;
}

void VideoEncoder::waitForRoom(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return queuedBytes_ < kMostQueuedBytes || broken_; });
}

void VideoEncoder::picture(const std::uint32_t* pixels, int width, int height) {
  if (!open_ || width <= 0 || height <= 0) return;
  Picture p;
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
  if (!open_ || frames == 0) return;
  soundFrames_ += static_cast<std::int64_t>(frames);
  std::unique_lock lock(mutex_);
  waitForRoom(lock);
  if (broken_) return;
  soundQueue_.insert(soundQueue_.end(), stereo, stereo + 2 * frames);
  queuedBytes_ += 2 * frames * sizeof(float);
  changed_.notify_all();
}

std::optional<std::string> VideoEncoder::failure() {
  std::lock_guard lock(mutex_);
  if (!broken_) return std::nullopt;
  return brokenWhy_;
}

void VideoEncoder::fail(std::string why) {
  std::lock_guard lock(mutex_);
  if (!broken_) brokenWhy_ = std::move(why);
  broken_ = true;
  pictureQueue_.clear();
  soundQueue_.clear();
  queuedBytes_ = 0;
  changed_.notify_all();
}

void VideoEncoder::finish(std::optional<std::string> incomplete) {
  if (!open_) return;
  open_ = false;
  std::lock_guard lock(mutex_);
  incomplete_ = std::move(incomplete);
  ending_ = true;
  changed_.notify_all();
}

bool VideoEncoder::done() {
  std::lock_guard lock(mutex_);
  return done_ || !worker_.joinable();
}

bool VideoEncoder::wait(std::string* error) {
  if (open_) return false;
  if (worker_.joinable()) worker_.join();
  if (!result_.empty() && error) *error = result_;
  return result_.empty();
}

void VideoEncoder::work() {
  // When ffmpeg cannot start, feed() drops what comes until the end, which then says why.
  startPictures();
  feed();
  makeVideo();
  std::lock_guard lock(mutex_);
  done_ = true;
  changed_.notify_all();
}

bool VideoEncoder::startPictures() {
  // The parts go beside the video (a stream's into the temporary folder, never among devices).
  std::error_code ec;
  const std::filesystem::path folder =
      out_.isStream() ? std::filesystem::temp_directory_path(ec)
                      : (file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path());
  std::string why;
  picturesPart_ = ScratchFile(folder, &why);
  soundPart_ = picturesPart_ >= 0 ? ScratchFile(folder, &why) : -1;
  if (soundPart_ < 0) {
    fail("cannot make the video's parts in " + folder.string() + ": " + why);
    return false;
  }
  soundBytes_ = 0;
  if (!writeSoundHeader()) {
    fail("cannot write the video's sound part: " + std::string(std::strerror(errno)));
    return false;
  }
  int video[2];
  if (::pipe2(video, O_CLOEXEC) != 0) {
    fail(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    return false;
  }
  ::fcntl(video[1], F_SETPIPE_SZ, kPipeBytes);

  const std::string rate = std::to_string(format_.fpsNum) + "/" + std::to_string(format_.fpsDen);
  const std::string size = std::to_string(format_.width) + "x" + std::to_string(format_.height);
  std::vector<std::string> encode = {"-hide_banner", "-nostats",   "-loglevel", "error",   "-y",
                                     "-f",           "rawvideo",   "-pix_fmt",  "yuv420p", "-video_size",
                                     size,           "-framerate", rate,        "-i",      "pipe:0"};
  if (muxer_ == "webm")
    encode.insert(encode.end(), {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "realtime", "-cpu-used",
                                 "8", "-row-mt", "1"});
  else
    encode.insert(encode.end(), {"-c:v", "libx264", "-preset", kX264Preset, "-tune", kX264Tune, "-x264-params",
                                 kX264Params, "-crf", "18"});
  encode.insert(encode.end(), {"-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                               "bt709", "-f", "matroska", "/dev/fd/3"});
  const auto ffmpeg = FindFfmpeg();
  encoderPid_ = ffmpeg ? Spawn(*ffmpeg, encode, video[0], {picturesPart_}, &why) : -1;
  ::close(video[0]);
  if (encoderPid_ < 0) {
    ::close(video[1]);
    fail(ffmpeg ? why : MissingFfmpegMessage());
    return false;
  }
  frames_ = std::make_unique<VideoFrameMaker>(format_.width, format_.height);
  videoFd_ = video[1];
  return true;
}

void VideoEncoder::feed() {
  Picture next;
  std::vector<float> sound;
  for (;;) {
    bool havePicture = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return ending_ || broken_ || !pictureQueue_.empty() || !soundQueue_.empty(); });
      if (broken_) {
        changed_.wait(lock, [&] { return ending_; });
        return;
      }
      if (ending_ && pictureQueue_.empty() && soundQueue_.empty()) return;
      if (!pictureQueue_.empty()) {
        next = std::move(pictureQueue_.front());
        pictureQueue_.pop_front();
        queuedBytes_ -= next.pixels.size() * 4;
        havePicture = true;
      }
      sound.swap(soundQueue_);
      soundQueue_.clear();
      queuedBytes_ -= sound.size() * sizeof(float);
      changed_.notify_all();
    }
    if (!sound.empty() && !writeSound(sound)) {
      fail(std::string("cannot write the video's sound (") + std::strerror(errno) + ")");
      continue;
    }
    sound.clear();
    if (havePicture && !writePicture(next))
      fail(std::string("ffmpeg stopped taking pictures (") + std::strerror(errno) + ")");
  }
}

bool VideoEncoder::writePicture(const Picture& picture) {
  const std::uint8_t* frame = frames_->make(picture.pixels.data(), picture.width, picture.height);
  std::size_t done = 0;
  while (done < frames_->bytes()) {
    const ssize_t wrote = ::write(videoFd_, frame + done, frames_->bytes() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool VideoEncoder::writeSoundHeader() {
  // A WAV of 32-bit float stereo frames; the sizes are right whenever it is finished.
  std::uint8_t h[44];
  const std::uint32_t rate = static_cast<std::uint32_t>(format_.audioRate);
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<std::uint32_t>(36 + soundBytes_));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 3);  // IEEE float
  Put16(h + 22, 2);
  Put32(h + 24, rate);
  Put32(h + 28, rate * 8);
  Put16(h + 32, 8);
  Put16(h + 34, 32);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, static_cast<std::uint32_t>(soundBytes_));
  return ::pwrite(soundPart_, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
}

bool VideoEncoder::writeSound(const std::vector<float>& stereo) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(stereo.data());
  std::size_t left = stereo.size() * sizeof(float);
  while (left > 0) {
    const ssize_t n = ::pwrite(soundPart_, p, left, static_cast<off_t>(44 + soundBytes_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
    soundBytes_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

void VideoEncoder::makeVideo() {
  if (videoFd_ >= 0) ::close(videoFd_);
  videoFd_ = -1;
  std::string why;
  if (encoderPid_ > 0) {
    const std::string pictures = Wait(encoderPid_);
    if (!pictures.empty()) fail(pictures + " making the pictures");
  }
  encoderPid_ = -1;
  frames_.reset();
  {
    std::lock_guard lock(mutex_);
    why = brokenWhy_;
    if (incomplete_) why = why.empty() ? *incomplete_ : *incomplete_ + "; " + why;
  }
  kept_.clear();
  struct stat st {};
  const bool havePictures = picturesPart_ >= 0 && ::fstat(picturesPart_, &st) == 0 && st.st_size > 0;
  if (havePictures && soundPart_ >= 0) {
    // A sound part cut short by a full disk still counts what landed.
    writeSoundHeader();
    // The pictures as they are and the sound encoded, into the video itself.
    std::vector<std::string> args = {"-hide_banner", "-nostats", "-loglevel", "error", "-y",  "-i",   "/dev/fd/3", "-i",
                                     "/dev/fd/4",    "-map",     "0:v",       "-map",  "1:a", "-c:v", "copy"};
    // Each container's sound in a form it can place exactly: AAC in MP4 with its start trimmed
    // by an edit list, Opus in WebM with its codec delay, lossless FLAC in Matroska.
    if (muxer_ == "webm")
      args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
    else if (muxer_ == "matroska")
      args.insert(args.end(), {"-c:a", "flac"});
    else
      args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    const bool mp4 = muxer_ == "mp4" || muxer_ == "mov";
    // A stream cannot be gone back to: MP4 then comes in fragments, each complete in itself.
    if (mp4) args.insert(args.end(), {"-movflags", out_.isStream() ? "frag_keyframe+empty_moov" : "+faststart"});
    args.insert(args.end(), {"-f", muxer_, out_.isStream() ? "pipe:5" : "/dev/fd/5"});
    std::string muxWhy;
    const auto ffmpeg = FindFfmpeg();
    const pid_t mux = ffmpeg ? Spawn(*ffmpeg, args, -1, {picturesPart_, soundPart_, out_.fd()}, &muxWhy) : -1;
    if (mux > 0)
      muxWhy = Wait(mux);
    else if (muxWhy.empty())
      muxWhy = MissingFfmpegMessage();
    // A video cut short or of a failed run replaces no file: it goes beside the one there.
    if (muxWhy.empty() && (why.empty() ? out_.commit(&muxWhy) : out_.keepIncomplete(&kept_, &muxWhy))) {
      if (why.empty()) kept_ = file_;
      result_ = why.empty()             ? ""
                : kept_ == file_ || out_.isStream() ? why + "; the video holds what was recorded until then"
                                        : why + "; the file that was there is as it was, and the video is in " +
                                              kept_.string();
    } else {
      out_.abandon();
      result_ = (why.empty() ? "" : why + "; ") + muxWhy + " putting the video together; nothing of it is kept";
    }
  } else {
    out_.abandon();
    result_ = (why.empty() ? std::string("no pictures") : why) + "; nothing of the video is kept";
  }
  for (int* fd : {&picturesPart_, &soundPart_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

}  // namespace host
