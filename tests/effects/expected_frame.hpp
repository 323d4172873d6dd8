// The first frame of the main scene, built from its pieces in the order the show loop uses
// them: the background pixels, the balls of the scene's first turning frame, the scroller's
// first frame. A whole-program test compares a headless run's first main-loop frame with it.
//
// Call it on a fresh, attached machine (the font comes from its video BIOS, the palette goes
// to its DAC, the buffers come from its heap). It resets the scene and the scroll state to
// their program-start values itself, so it may follow a run of the show in the same process.
#pragma once
#include <cstdint>
#include <vector>

#include "effects/ball_drawing.hpp"
#include "effects/ball_scene.hpp"
#include "effects/frame_step.hpp"
#include "effects/morph.hpp"
#include "effects/scroller.hpp"
#include "platform/heap.hpp"
#include "platform/memory.hpp"
#include "video/pictures.hpp"
#include "video/toolkit.hpp"

namespace effects_test {

inline std::vector<std::uint8_t> ExpectedFirstFrame(const std::uint8_t* backgroundPixels = PicturePixels(BackgroundPicture)) {
  BallScene = {};
  ScrollPhase = ScrollShift = 0;
  TextPos = 0;
  ReadFontPointer();
  PrepareScrollText();
  FrameStep = 1;
  const pc::FarPtr background = pc::GetMem(PictureBytes);
  pc::Move(backgroundPixels, background, PictureBytes);
  // The show's set-up.
  InitBallScene();
  AllocBackBuffer();
  RotateAndProject();
  // The main loop's first pass, up to the copy to the screen.
  if (!BallScene.morphing) RotateAndProject();
  if (BallScene.morphing) MorphStep(BallScene.currentObject, BallScene.nextObject);
  CopyScreen(background, BackBuffer);
  DrawBalls();
  DrawScroller(BackBuffer);
  const std::uint8_t* frame = pc::HostPtr(BackBuffer);
  std::vector<std::uint8_t> pixels(frame, frame + PictureBytes);
  FreeBackBuffer();
  pc::FreeMem(background, PictureBytes);
  return pixels;
}

}  // namespace effects_test
