// The window's picture scaling (the software path, into the window's own memory) over two seconds
// of the scene as the show draws it: each present scales what changed since the last one, at
// 960x720 (the first window on a 1920x1080 desktop). Every picture it leaves is checked against
// a whole scaling of the same frame before the timing starts.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "effects/ball_drawing.hpp"
#include "effects/ball_scene.hpp"
#include "effects/effects_state.hpp"
#include "effects/morph.hpp"
#include "effects/scroller.hpp"
#include "host/kit/picture/picture_scaler.hpp"
#include "platform/heap.hpp"
#include "platform/machine.hpp"
#include "platform/memory.hpp"
#include "video/pictures.hpp"
#include "video/toolkit.hpp"
#include "video/video_state.hpp"

namespace {

struct ShownFrame {
  std::vector<std::uint8_t> indices;
  std::array<std::uint32_t, 256> palette;
};

// 140 frames of the scene's main loop, as video memory and the DAC's colours after each.
std::vector<ShownFrame> SceneFrames() {
  auto machine = std::make_unique<pc::Machine>();
  pc::Machine::Attach attach(*machine);
  ReadFontPointer();
  PrepareScrollText();
  FrameStep = 1;
  const pc::FarPtr background = pc::GetMem(PictureBytes);
  pc::Move(PicturePixels(BackgroundPicture), background, PictureBytes);
  InitBallScene();
  AllocBackBuffer();
  std::vector<ShownFrame> frames;
  for (int f = 0; f < 140; ++f) {
    if (!BallScene.morphing) RotateAndProject();
    if (BallScene.morphing) MorphStep(BallScene.currentObject, BallScene.nextObject);
    CopyScreen(background, BackBuffer);
    DrawBalls();
    DrawScroller(BackBuffer);
    CopyScreen(BackBuffer, VideoMemory);
    const std::uint8_t* screen = pc::HostPtr(VideoMemory);
    frames.push_back({std::vector<std::uint8_t>(screen, screen + PictureBytes), machine->vga().graphicsPalette()});
  }
  FreeBackBuffer();
  pc::FreeMem(background, PictureBytes);
  return frames;
}

constexpr int kWidth = 960, kHeight = 720;

host::SourcePicture Source(const ShownFrame& f) { return {nullptr, f.indices.data(), f.palette.data(), 320, 200}; }

// The incremental pictures against whole scalings; false at the first that differs.
bool SameAsWholeScalings(const std::vector<ShownFrame>& frames) {
  host::PictureScaler changes, whole;
  std::vector<std::uint32_t> a(kWidth * kHeight), b(kWidth * kHeight);
  std::vector<host::Rect> changed;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    changes.scaleChanges(Source(frames[i]), a.data(), kWidth, kHeight, kWidth, changed);
    whole.scale(Source(frames[i]), b.data(), kWidth, kHeight, kWidth);
    if (a != b) {
      std::cerr << "window_scale_bench: frame " << i << " differs from its whole scaling\n";
      return false;
    }
  }
  return true;
}

void BM_ScaleChanges(benchmark::State& state) {
  static const std::vector<ShownFrame> frames = SceneFrames();
  host::PictureScaler scaler;
  std::vector<std::uint32_t> target(kWidth * kHeight);
  std::vector<host::Rect> changed;
  std::size_t i = 0;
  for (auto _ : state) {
    scaler.scaleChanges(Source(frames[i]), target.data(), kWidth, kHeight, kWidth, changed);
    benchmark::ClobberMemory();
    if (++i == frames.size()) i = 1;  // frame 0 only once: it scales the whole picture
  }
}
BENCHMARK(BM_ScaleChanges);

// The same with the caches emptied before each present, as in the window, where the emulation,
// the sound and the X server run between two presents.
void BM_ScaleChangesCold(benchmark::State& state) {
  static const std::vector<ShownFrame> frames = SceneFrames();
  host::PictureScaler scaler;
  std::vector<std::uint32_t> target(kWidth * kHeight);
  std::vector<std::uint8_t> other(64 << 20);
  std::vector<host::Rect> changed;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t at = 0; at < other.size(); at += 64) other[at] = static_cast<std::uint8_t>(other[at] + 1);
    benchmark::ClobberMemory();
    state.ResumeTiming();
    scaler.scaleChanges(Source(frames[i]), target.data(), kWidth, kHeight, kWidth, changed);
    benchmark::ClobberMemory();
    if (++i == frames.size()) i = 1;
  }
}
BENCHMARK(BM_ScaleChangesCold);

void BM_ScaleWhole(benchmark::State& state) {
  static const std::vector<ShownFrame> frames = SceneFrames();
  host::PictureScaler scaler;
  std::vector<std::uint32_t> target(kWidth * kHeight);
  std::size_t i = 0;
  for (auto _ : state) {
    scaler.scale(Source(frames[i]), target.data(), kWidth, kHeight, kWidth);
    benchmark::ClobberMemory();
    if (++i == frames.size()) i = 0;
  }
}
BENCHMARK(BM_ScaleWhole);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!SameAsWholeScalings(SceneFrames())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
