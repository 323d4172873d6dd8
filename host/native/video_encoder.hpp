// A video file made by the ffmpeg program. Each picture comes at the screen's own size (320x200,
// or the 720x400 text screen) and is made into a frame of the video here, on the worker thread
// (see VideoFrameMaker: enlarged as the window does, in the video's colours), so that one ffmpeg
// only encodes the raw frames into a Matroska part. The sound (stereo floats) goes into a WAV
// part; at the end a second ffmpeg puts the two together into the video (the pictures copied,
// the sound encoded). Both are timed only by their counts: picture n is at n / fps and sound frame
// i at i / rate, so the file is in step exactly as the caller counts, however slowly ffmpeg
// encodes. (One ffmpeg with two pipes would do without the second step, but ffmpeg reads several
// piped inputs without blocking and then cuts a picture short when it has not all of it yet.)
//
// The parts have no name on disk (see ScratchFile), so none stays behind whatever happens, and
// the video itself is an OutputFile, put in place only when complete. A worker thread starts
// ffmpeg, feeds it and waits for it, so open() and finish() return at once; the caller only copies
// pictures, and waits only when ffmpeg has fallen a long way behind. ffmpeg runs in its own
// process group, so that Ctrl+C in the terminal reaches only us.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/kit/files/output_file.hpp"
#include "host/native/video_frame.hpp"

namespace host {

struct VideoFormat {
  int width = 1280, height = 960;
  std::int64_t fpsNum = 0, fpsDen = 1;  // frames per second, as a fraction
  int audioRate = 48000;
  bool replace = true;  // an existing file is replaced; otherwise the video is refused
};

class VideoEncoder {
 public:
  // Where the ffmpeg program is on the PATH, if anywhere.
  static std::optional<std::filesystem::path> FindFfmpeg();
  // The line to show when it is not there.
  static std::string MissingFfmpegMessage();
  // The containers a video can be made in, by the file's extension.
  static constexpr const char* kContainers = ".mp4, .m4v, .mkv, .mov or .webm";
  // Why a video cannot be made into `file` (its container, ffmpeg, the path itself), in one line
  // to show before anything starts; nothing when it can.
  static std::optional<std::string> WhyNot(const std::filesystem::path& file);

  VideoEncoder() = default;
  ~VideoEncoder();  // finishes and waits
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Opens the target and starts the worker, which starts ffmpeg; returns at once. False with the
  // reason when the target cannot be written. What goes wrong later is a failure().
  bool open(const std::filesystem::path& file, const VideoFormat& format, std::string* error);
  // Between open() and finish().
  bool isOpen() const { return open_; }

  // The next picture (0x00RRGGBB rows, the screen's own size), and the next stretch of sound.
  void picture(const std::uint32_t* pixels, int width, int height);
  void sound(const float* stereo, std::size_t frames);

  // Why the pictures or the sound stopped going out (ffmpeg gone, a full disk), once they have.
  std::optional<std::string> failure();

  // Ends the input and returns; the worker makes the file. With `incomplete` (why the video is
  // not what was asked for), a file that was at the target stays, and the video goes beside it.
  void finish(std::optional<std::string> incomplete = std::nullopt);
  // Where the video went once done: the target, a name beside it, or empty when nothing was kept.
  const std::filesystem::path& keptAs() const { return kept_; }
  // Whether the file is done (or given up) after finish().
  bool done();
  // Waits until it is; false with the reason when the video is not whole. What could be kept is
  // in the file even then.
  bool wait(std::string* error = nullptr);
  // finish() and wait().
  bool close(std::string* error = nullptr) {
    finish();
    return wait(error);
  }

  std::int64_t pictures() const { return pictures_; }
  std::int64_t soundFrames() const { return soundFrames_; }

 private:
  struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
  };
  void waitForRoom(std::unique_lock<std::mutex>& lock);
  void work();
  bool startPictures();
  void feed();
  void makeVideo();
  bool writePicture(const Picture& picture);
  bool writeSound(const std::vector<float>& stereo);
  bool writeSoundHeader();
  void fail(std::string why);

  VideoFormat format_;
  std::filesystem::path file_;
  std::string muxer_;
  OutputFile out_;
  bool open_ = false;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Picture> pictureQueue_;
  std::vector<float> soundQueue_;
  std::size_t queuedBytes_ = 0;
  bool ending_ = false;
  bool broken_ = false;  // the pictures or the sound stopped going out
  bool done_ = false;
  std::string brokenWhy_, result_;
  std::optional<std::string> incomplete_;
  std::filesystem::path kept_;
  std::int64_t pictures_ = 0, soundFrames_ = 0;
  // Worker thread only.
  pid_t encoderPid_ = -1;  // the ffmpeg encoding the pictures
  std::unique_ptr<VideoFrameMaker> frames_;
  int videoFd_ = -1, picturesPart_ = -1, soundPart_ = -1;
  std::uint64_t soundBytes_ = 0;
};

}  // namespace host
