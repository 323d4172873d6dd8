/*
 * Draws the emulated picture into an SDL window, either through a renderer with textures or by
 * scaling on the CPU into the window surface. open() settles which, and from then on a null
 * renderer_ means the CPU. Each show() keeps the picture and its size, upload() copies it into the
 * source texture if there is a renderer, and draw() places and presents it. Because the picture is
 * kept, redraw() can repeat it. The CPU path also builds on what the surface still holds from the
 * last draw, as long as bordersDrawn_ is set.
 */
#include "host/window/window_display.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace host {

namespace {

// The OpenGL that SDL's renderer got, as the driver names itself; "" when it is not OpenGL.
std::string GlRendererName() {
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  // glGetString answers only while an OpenGL context is current, so this has to run after SDL has
  // created its OpenGL renderer.
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get ? get(kGlRenderer) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "";
}

bool IsSoftwareGl(std::string name) {
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can have.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view soft : {"llvmpipe", "softpipe", "software", "swrast"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

std::string Ratio(double v) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

}  // namespace

// Textures belong to the renderer and the renderer to the window, so they go in that order;
// destroying the renderer first would free the textures and leave these pointers dangling.
WindowDisplay::~WindowDisplay() {
  if (scaled_) SDL_DestroyTexture(scaled_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool WindowDisplay::open(const Settings& settings, std::string& error) {
  settings_ = settings;
  // A click on the close box is one window event, not also a quit, so one click is one close.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // These values stand in when SDL cannot tell the usable area of the first display.
  SDL_Rect desktop{0, 0, 1280, 960};
  SDL_GetDisplayUsableBounds(0, &desktop);
  const Rect first = FirstWindowSize(desktop.w, desktop.h);
  const int w = settings.size ? settings.size->w : first.w, h = settings.size ? settings.size->h : first.h;
  fullscreen_ = settings.fullscreen;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  // Keys are read as keys. SDL starts text input by default, and then an input method (IBus,
  // Fcitx) may take keys to compose text and is polled at every present.
  SDL_StopTextInput();
  if (fullscreen_) SDL_ShowCursor(SDL_DISABLE);

  // A renderer on a graphics card, unless all it has is a software OpenGL, which costs more than
  // the window's own memory does (a renderer asked for by name in SDL_RENDER_DRIVER is kept).
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  // With llvmpipe, for instance, the renderer is dropped below unless one was asked for by name.
  // SDL's own software renderer is dropped either way.
  const bool chosen = asked && *asked && std::string_view(asked) != "software";
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    const std::string name = info.name ? info.name : "";
    const std::string gl = name.starts_with("opengl") ? GlRendererName() : "";
    if (name == "software" || (IsSoftwareGl(gl) && !chosen)) {
      // SDL does not allow a renderer and a window surface on the same window, so the renderer
      // must be gone before the surface is requested. The null pointer then steers draw() to the
      // CPU path.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    } else {
      // Asking for vertical sync does not guarantee it. The flag reported back is what WindowLoop
      // relies on to decide whether presents or the clock set the pace.
      vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
      targets_ = SDL_RenderTargetSupported(renderer_);
      method_ = name + (gl.empty() ? "" : " (" + gl + ")") + (vsync_ ? ", presents at the vertical sync" : "");
      return true;
    }
  }
  // The window's own memory: on X11 a shared-memory image, not a texture of SDL's.
  if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The hint has to be set before the surface is first made. If that attempt fails, the hint goes
  // back to its default for a second one, and only when both fail does open() fail.
  if (!SDL_GetWindowSurface(window_)) {
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    if (!SDL_GetWindowSurface(window_)) {
      error = SDL_GetError();
      return false;
    }
  }
  method_ = "scaled on the CPU into the window (" + driver + ")";
  return true;
}

// Without a window it asks about display 0, and a negative index, SDL's sign of an error, is
// raised to 0 as well. SDL reports a rate of 0 when it does not know it.
int WindowDisplay::refreshHz() const {
  SDL_DisplayMode mode{};
  const int index = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
  if (SDL_GetCurrentDisplayMode(std::max(index, 0), &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  return 60;
}

void WindowDisplay::placePicture(int outW, int outH) {
  const bool integer = settings_.scale == ScaleMode::integer;
  const Rect r = PictureRect(width_, height_, outW, outH, integer);
  // Once the picture or the output has changed shape, the old borders no longer match, so the CPU
  // path must repaint the whole surface.
  if (!(r == rect_) || outW != outW_ || outH != outH_) bordersDrawn_ = false;
  rect_ = r;
  outW_ = outW;
  outH_ = outH;
  if (!integer || !onNote) return;
  std::string note;
  // The rectangle may be no whole multiple of the picture: 320x200 in 1280x960 leaves 960 % 200 =
  // 160 and counts as not fitting. An empty rectangle also ends here, which keeps r.h from being
  // zero in the division below.
  if (width_ > r.w || height_ > r.h || r.w % width_ || r.h % height_) {
    note = "--scale=integer: " + std::to_string(width_) + "x" + std::to_string(height_) +
           " does not fit the window in whole steps; shown at 4:3";
  } else {
    const int kx = r.w / width_, ky = r.h / height_;
    note = "--scale=integer: " + std::to_string(width_) + "x" + std::to_string(height_) + " in whole steps " +
           std::to_string(kx) + "x" + std::to_string(ky) + " is " + std::to_string(r.w) + "x" + std::to_string(r.h) +
           ", shaped " + Ratio(static_cast<double>(r.w) / r.h) + ":1 where the screen is 1.33:1";
    // 320x200 in steps of 5x6 is 1600x1200, exactly 4:3; the small tolerance absorbs
    // floating-point rounding.
    if (AspectError(r.w, r.h) < 1e-9) note += " (exact)";
  }
  // This runs at each draw, so only a note that differs from the last one is passed on.
  if (note != lastNote_) {
    lastNote_ = note;
    onNote(note);
  }
}

void WindowDisplay::show(const std::uint32_t* pixels, int width, int height) {
  // The other overload swaps buffers with its caller, so a picture the caller keeps is copied
  // first.
  std::vector<std::uint32_t> copy(pixels, pixels + static_cast<std::size_t>(width) * height);
  show(copy, width, height);
}

void WindowDisplay::show(std::vector<std::uint32_t>& pixels, int width, int height) {
  // The caller gets back the buffer of an earlier picture and can fill it again, which avoids an
  // allocation per frame. What it then holds is stale, and the buffer passed in must have width *
  // height pixels.
  pixels_.swap(pixels);
  indexed_ = false;
  width_ = width;
  height_ = height;
  upload();
  draw();
}

void WindowDisplay::show(std::vector<std::uint8_t>& indices, const std::array<std::uint32_t, 256>& palette, int width,
                         int height) {
  indices_.swap(indices);
  palette_ = palette;
  indexed_ = true;
  width_ = width;
  height_ = height;
  if (renderer_) {
    // The renderer takes colours.
    pixels_.resize(indices_.size());
    for (std::size_t i = 0; i < indices_.size(); ++i) pixels_[i] = palette_[indices_[i]];
    // pixels_ now holds the picture, so source() must describe it as colours.
    indexed_ = false;
  }
  upload();
  draw();
}

SourcePicture WindowDisplay::source() const {
  if (indexed_) return {nullptr, indices_.data(), palette_.data(), width_, height_};
  return {pixels_.data(), nullptr, nullptr, width_, height_};
}

void WindowDisplay::upload() {
  if (!renderer_) return;
  // A change of mode, such as 320x200 to the 720x400 text screen, needs a new texture. If creating
  // it fails, source_ stays null and the next upload tries again.
  if (!source_ || sourceW_ != width_ || sourceH_ != height_) {
    if (source_) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    if (source_) SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    sourceW_ = width_;
    sourceH_ = height_;
  }
  if (source_) SDL_UpdateTexture(source_, nullptr, pixels_.data(), width_ * 4);
}

void WindowDisplay::redraw() {
  if (width_ == 0) return;
  // After an exposure even unchanged parts of the window may be lost, so the CPU path has to send
  // everything instead of only the changes.
  bordersDrawn_ = false;
  draw();
}

void WindowDisplay::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  redraw();
}

void WindowDisplay::draw() {
  if (renderer_)
    drawRenderer();
  else
    drawSoftware();
}

void WindowDisplay::drawRenderer() {
  if (!source_) return;
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  placePicture(outW, outH);
  SDL_Texture* picture = source_;
  if (targets_ && settings_.scale == ScaleMode::sharp) {
    // Sharp scaling takes two steps: whole-number enlargement with nearest sampling, then a linear
    // stretch to the rectangle, so blending stays at the edges of the enlarged pixels. With k at
    // 4x5, 320x200 becomes 1280x1000 first. If the second texture cannot be made or drawn to,
    // source_ is stretched directly.
    const Scale k = PreScale(width_, height_, rect_.w, rect_.h);
    const int w = width_ * k.x, h = height_ * k.y;
    if (!scaled_ || scaledW_ != w || scaledH_ != h) {
      if (scaled_) SDL_DestroyTexture(scaled_);
      scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
      scaledW_ = w;
      scaledH_ = h;
      if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
    }
    if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
      SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
      // Drawing must return to the window here, or the clear and the final copy would go into the
      // texture.
      SDL_SetRenderTarget(renderer_, nullptr);
      picture = scaled_;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // SDL does not keep the back buffer's contents after a present, so the borders are painted each
  // time.
  SDL_RenderClear(renderer_);
  const SDL_Rect dest{rect_.x, rect_.y, rect_.w, rect_.h};
  SDL_RenderCopy(renderer_, picture, nullptr, &dest);
  SDL_RenderPresent(renderer_);
}

void WindowDisplay::drawSoftware() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!surface) return;
  placePicture(surface->w, surface->h);
  if (rect_.w <= 0 || rect_.h <= 0) return;
  // The scaler writes 0x00RRGGBB, so it can write straight into the surface only if that has the
  // same 32-bit layout; otherwise the picture goes through converted_.
  const bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000 &&
                      surface->format->Gmask == 0x0000FF00 && surface->format->Bmask == 0x000000FF;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const bool whole = !bordersDrawn_ || !direct;
  if (whole) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    bordersDrawn_ = true;
    // The fill has just wiped the picture. The scaler must forget it too, or it would skip parts
    // it takes for unchanged and leave them black.
    scaler_.forget();
  }
  if (direct) {
    // Only what changed since the last picture, which the window's memory still holds.
    auto* base = static_cast<std::uint32_t*>(surface->pixels);
    // SDL gives the pitch in bytes, while base counts 32-bit pixels.
    const int pitch = surface->pitch / 4;
    scaler_.scaleChanges(source(), base + static_cast<std::size_t>(rect_.y) * pitch + rect_.x, rect_.w, rect_.h, pitch,
                         changed_);
  } else {
    converted_.resize(static_cast<std::size_t>(rect_.w) * rect_.h);
    scaler_.scale(source(), converted_.data(), rect_.w, rect_.h, rect_.w);
    auto* base = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(rect_.y) * surface->pitch +
                 static_cast<std::size_t>(rect_.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(rect_.w, rect_.h, SDL_PIXELFORMAT_RGB888, converted_.data(), rect_.w * 4, surface->format->format,
                      base, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    // The borders were repainted too, so the list of changes does not cover all that must be sent.
    SDL_UpdateWindowSurface(window_);
    return;
  }
  if (changed_.empty()) return;  // the same picture: nothing to send
  rects_.clear();
  // The changes are relative to the picture and SDL wants window coordinates: with the picture at
  // x 160, a change at x 10 is sent as x 170.
  for (const Rect& r : changed_) rects_.push_back({r.x + rect_.x, r.y + rect_.y, r.w, r.h});
  SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
}

}  // namespace host
