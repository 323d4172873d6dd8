// One frame of the show's main loop (scene step, background copy, balls, scroller, copy to the
// screen) against two plain 64000-byte copies measured in the same run. The goal is a frame
// within 3.5 times the two copies. At the end the program prints the ratio of the two (of the
// medians when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/ball_drawing.hpp"
#include "effects/ball_scene.hpp"
#include "effects/ball_sprites.hpp"
#include "effects/effects_state.hpp"
#include "effects/morph.hpp"
#include "effects/scroller.hpp"
#include "platform/heap.hpp"
#include "platform/machine.hpp"
#include "platform/memory.hpp"
#include "video/pictures.hpp"
#include "video/toolkit.hpp"
#include "video/video_state.hpp"

namespace {

// A machine just powered on, with the scene set up as the show leaves it before its main loop.
struct Show {
  Show() : machine(std::make_unique<pc::Machine>()), attach(*machine) {
    ReadFontPointer();
    PrepareScrollText();
    FrameStep = 1;
    background = pc::GetMem(PictureBytes);
    pc::Move(PicturePixels(BackgroundPicture), background, PictureBytes);
    InitBallScene();
    AllocBackBuffer();
    RotateAndProject();
  }
  ~Show() {
    FreeBackBuffer();
    pc::FreeMem(background, PictureBytes);
  }
  void SceneStep() {
    if (!BallScene.morphing) RotateAndProject();
    if (BallScene.morphing) MorphStep(BallScene.currentObject, BallScene.nextObject);
  }
  void Frame() {
    SceneStep();
    CopyScreen(background, BackBuffer);
    DrawBalls();
    DrawScroller(BackBuffer);
    CopyScreen(BackBuffer, VideoMemory);
  }
  std::unique_ptr<pc::Machine> machine;
  pc::Machine::Attach attach;
  pc::FarPtr background;
};

void BM_TwoPlainCopies(benchmark::State& state) {
  std::vector<std::uint8_t> a(PictureBytes, 1), b(PictureBytes, 2), c(PictureBytes, 3);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), PictureBytes);
    benchmark::ClobberMemory();
    std::memcpy(c.data(), b.data(), PictureBytes);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(c.data());
}
BENCHMARK(BM_TwoPlainCopies);

void BM_Frame(benchmark::State& state) {
  Show show;
  for (auto _ : state) show.Frame();
  benchmark::DoNotOptimize(pc::HostPtr(VideoMemory)[0]);
}
BENCHMARK(BM_Frame);

// The parts of a frame, to see where its time goes.
void BM_SceneStep(benchmark::State& state) {
  Show show;
  for (auto _ : state) show.SceneStep();
}
BENCHMARK(BM_SceneStep);

void BM_DrawBalls(benchmark::State& state) {
  Show show;
  for (auto _ : state) DrawBalls();
  benchmark::DoNotOptimize(pc::HostPtr(BackBuffer)[0]);
}
BENCHMARK(BM_DrawBalls);

void BM_DrawScroller(benchmark::State& state) {
  Show show;
  for (auto _ : state) DrawScroller(BackBuffer);
  benchmark::DoNotOptimize(pc::HostPtr(BackBuffer)[0]);
}
BENCHMARK(BM_DrawScroller);

// For comparison only: the balls drawn by a sprite drawer that blends each row as a whole
// (a select the compiler vectorises) instead of copying each row's one run as DrawBalls does.
// It has BlitSprite's effect for sprites that do not wrap the 64 KiB offset, which the scene's
// never do.
__attribute__((optimize("tree-vectorize"))) void BlendRow(std::uint8_t* __restrict row,
                                                          const std::uint8_t* __restrict sprite, int width) {
  for (int c = 0; c < width; ++c) row[c] = sprite[c] != 0 ? sprite[c] : row[c];
}

void BlendSprite(std::uint8_t* picture, int x, int y, int width, int height, const std::uint8_t* sprite) {
  std::uint8_t* row = picture + y * 320 + x;
  for (int r = 0; r < height; ++r, row += 320, sprite += width) BlendRow(row, sprite, width);
}

void BM_DrawBallsSelecting(benchmark::State& state) {
  Show show;
  const BallSceneRecord& s = BallScene;
  for (auto _ : state) {
    std::uint8_t* picture = pc::HostPtr(BackBuffer);
    for (int p = 1; p <= BallCount; ++p) {
      const BallSprite& sprite = BallSprites[BallSpriteFor(s.depthKey[p], s.depthSpan, s.zoom) - 1];
      const int k = s.drawOrder[p];
      BlendSprite(picture, s.screenX[k], s.screenY[k], sprite.width, sprite.height, sprite.pixels);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawBallsSelecting);

// The two CopyScreen calls alone: the copies plus the emulated clock's bookkeeping (the copy to
// video memory costs one display refresh of emulated time, so due retraces and timer ticks run).
void BM_TwoCopyScreens(benchmark::State& state) {
  Show show;
  for (auto _ : state) {
    CopyScreen(show.background, BackBuffer);
    CopyScreen(BackBuffer, VideoMemory);
  }
}
BENCHMARK(BM_TwoCopyScreens);

// Prints the usual table, and remembers each run's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        auto& slot = median ? medians_[run.run_name.function_name] : singles_[run.run_name.function_name];
        slot = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto& times = medians_.count("BM_Frame") && medians_.count("BM_TwoPlainCopies") ? medians_ : singles_;
    if (!times.count("BM_Frame") || !times.count("BM_TwoPlainCopies")) return;
    const double ratio = times.at("BM_Frame") / times.at("BM_TwoPlainCopies");
    std::cout << "frame / two plain copies = " << ratio << (&times == &medians_ ? " (medians)" : "")
              << "; goal: at most 3.5\n";
  }

 private:
  std::map<std::string, double> medians_, singles_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
