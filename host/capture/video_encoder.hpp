// A video file made by the ffmpeg program. The pictures (blue, green, red, pad bytes; scaled
// here to the video's size, the emulated screen at 4:3) go through a pipe into an ffmpeg that
// encodes them as they come, into a Matroska file beside the video; the sound (stereo floats)
// goes into a WAV beside it; at the end a second ffmpeg puts the two together into the video
// (the pictures copied, the sound encoded) and the two are removed. Both are timed only by their
// counts: picture n is at n / fps and sound frame i at i / rate, so the file is in step exactly as
// the caller counts, however slowly ffmpeg encodes. (One ffmpeg with two pipes would do without
// the second step, but the ffmpeg of the time cuts a picture short when one of several piped
// inputs has not all of it yet.)
//
// A writer thread scales and feeds ffmpeg, so the caller only copies; it waits only when ffmpeg
// has fallen a long way behind. ffmpeg runs in its own process group, so that Ctrl+C in the
// terminal reaches only us; if this process dies, the pictures' file is still playable.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/window/picture_scaler.hpp"

namespace host {

struct VideoFormat {
  int width = 1280, height = 960;
  std::int64_t fpsNum = 0, fpsDen = 1;  // frames per second, as a fraction
  int audioRate = 48000;
  bool replace = true;  // an existing file is replaced; otherwise ffmpeg refuses it
};

class VideoEncoder {
 public:
  // Where the ffmpeg program is on the PATH, if anywhere.
  static std::optional<std::filesystem::path> FindFfmpeg();
  // The line to show when it is not there.
  static std::string MissingFfmpegMessage();

  VideoEncoder() = default;
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  bool open(const std::filesystem::path& file, const VideoFormat& format, std::string* error);
  bool isOpen() const { return pid_ > 0; }

  // The next picture, of any size (0x00RRGGBB rows), and the next stretch of sound.
  void picture(const std::uint32_t* pixels, int width, int height);
  void sound(const float* stereo, std::size_t frames);

  // Why the pictures or the sound stopped going out (ffmpeg gone, a full disk), once they have.
  std::optional<std::string> failure();

  // Ends the input, waits for ffmpeg and makes the file; false with the reason when it failed.
  bool close(std::string* error = nullptr);

  // The pictures' and the sound's files while the video is being made.
  static std::filesystem::path PicturesFile(const std::filesystem::path& video);
  static std::filesystem::path SoundFile(const std::filesystem::path& video);

  std::int64_t pictures() const { return pictures_; }
  std::int64_t soundFrames() const { return soundFrames_; }

 private:
  struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
  };
  void waitForRoom(std::unique_lock<std::mutex>& lock);
  void writerLoop();
  void scaleInto(const Picture& picture);
  bool writeSound(const std::vector<float>& stereo);
  void writeSoundHeader();
  void fail(std::string why);

  VideoFormat format_;
  std::filesystem::path file_;
  pid_t pid_ = -1;
  int videoFd_ = -1;
  std::FILE* soundFile_ = nullptr;
  std::uint64_t soundBytes_ = 0;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Picture> pictureQueue_;
  std::vector<float> soundQueue_;
  std::size_t queuedBytes_ = 0;
  bool ending_ = false;
  bool broken_ = false;  // ffmpeg stopped reading
  std::string brokenWhy_;
  std::int64_t pictures_ = 0, soundFrames_ = 0;
  // Writer thread only.
  PictureScaler scaler_;
  std::vector<std::uint32_t> frame_;
};

}  // namespace host
