// The window that shows the emulated display: 320x200 (or the 720x400 text screen) at 4:3 in
// the largest rectangle that fits, black around it; resizable, with full screen on request.
//
// Two ways to draw. With a graphics card, SDL's renderer does the work: the picture goes up as a
// small texture, is enlarged by whole numbers into a second texture (pixels stay sharp) and
// drawn smoothly into the 4:3 rectangle, and presenting waits for the display's vertical sync.
// Without one (a software OpenGL, a virtual X server), the picture is scaled on the CPU by the
// same rule straight into the window's own memory, which X shows from shared memory: one pass
// over the window's pixels per frame and nothing more.
#pragma once
#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/options/options.hpp"
#include "host/kit/picture/display_geometry.hpp"
#include "host/kit/picture/picture_scaler.hpp"

namespace host {

class WindowDisplay {
 public:
  struct Settings {
    std::optional<Size> size;  // the window's inside; default: fitted to the desktop
    bool fullscreen = false;
    ScaleMode scale = ScaleMode::sharp;
    std::string title = "MIRKALON";
  };

  WindowDisplay() = default;
  ~WindowDisplay();
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // SDL's video must be up.
  bool open(const Settings& settings, std::string& error);

  // Shows a picture of 0x00RRGGBB pixels and presents it (waiting for the vertical sync where
  // the renderer does).
  void show(const std::uint32_t* pixels, int width, int height);
  // The same, taking the picture's buffer and giving back the one it had.
  void show(std::vector<std::uint32_t>& pixels, int width, int height);
  // A mode 13h picture as video memory holds it, with its colours (buffer taken the same way).
  void show(std::vector<std::uint8_t>& indices, const std::array<std::uint32_t, 256>& palette, int width, int height);
  // The last picture again (after a resize, an exposure, or to keep presenting in step).
  void redraw();
  void toggleFullscreen();

  bool waitsForRefresh() const { return vsync_; }
  bool software() const { return renderer_ == nullptr; }
  // The display's refresh rate; 60 when it does not say.
  int refreshHz() const;
  // How it draws, for notes and --stats.
  const std::string& method() const { return method_; }
  SDL_Window* window() const { return window_; }
  // Where the last picture went in the window's pixels.
  Rect pictureRect() const { return rect_; }

  // Notes worth a line (how whole-number steps bend the aspect).
  std::function<void(const std::string&)> onNote;

 private:
  void upload();
  SourcePicture source() const;
  void draw();
  void drawSoftware();
  void drawRenderer();
  void placePicture(int outW, int outH);

  Settings settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  bool targets_ = false, vsync_ = false, fullscreen_ = false;
  int sourceW_ = 0, sourceH_ = 0, scaledW_ = 0, scaledH_ = 0;
  std::vector<std::uint32_t> pixels_;  // the picture in colours (always, where a renderer needs them)
  std::vector<std::uint8_t> indices_;  // or as palette indices
  std::array<std::uint32_t, 256> palette_{};
  bool indexed_ = false;
  int width_ = 0, height_ = 0;
  Rect rect_;
  int outW_ = 0, outH_ = 0;
  bool bordersDrawn_ = false;
  std::string method_;
  std::string lastNote_;
  PictureScaler scaler_;
  std::vector<std::uint32_t> converted_;  // for a window surface of another pixel format
  std::vector<Rect> changed_;
  std::vector<SDL_Rect> rects_;
};

}  // namespace host
