/*
 * Runs the visible part: the title, the scene's set-up, then a loop that composes each frame in
 * BackBuffer and copies it whole to video memory. The music runs alongside and is followed through
 * SongRow and SongPosition. BackgroundBuffer must be allocated before RunShow is called.
 */
#include "startup/show.hpp"

#include "effects/ball_drawing.hpp"
#include "effects/ball_scene.hpp"
#include "effects/effects_state.hpp"
#include "effects/morph.hpp"
#include "effects/scroller.hpp"
#include "platform/console.hpp"
#include "platform/interrupts.hpp"
#include "player/player_state.hpp"
#include "startup/main_block.hpp"
#include "startup/startup_state.hpp"
#include "video/pictures.hpp"
#include "video/toolkit.hpp"
#include "video/video_state.hpp"

namespace {

void ShowTitle() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  // With every colour black, the picture copied next stays unseen until FadeIn.
  for (int index = 0; index <= 255; ++index) SetDacEntry(static_cast<std::uint8_t>(index), 0, 0, 0);
  pc::Move(PicturePixels(TitlePicture), VideoMemory, PictureBytes);
  FadeIn(PicturePalette(TitlePicture));
  // The key test comes first, so the body runs at least once; the row mark is the music's.
  do {
    if (pc::KeyPressed()) ExitToCredits();
  } while (!(SongRow > 48));
  FadeOut();
}

void SetUpScene() {
  pc::Move(PicturePixels(BackgroundPicture), BackgroundBuffer, PictureBytes);
  CopyScreen(BackgroundBuffer, VideoMemory);
  FadeIn(PicturePalette(BackgroundPicture));
  InitBallScene();
  AllocBackBuffer();
  RotateAndProject();
}

}  // namespace

void RunShow() {
  ShowTitle();
  SetUpScene();
  for (;;) {
    if (!BallScene.morphing) RotateAndProject();
    // Tested afresh, not as an else, so a morph that begins during RotateAndProject gets its first
    // step in this frame.
    if (BallScene.morphing) MorphStep(BallScene.currentObject, BallScene.nextObject);
    CopyScreen(BackgroundBuffer, BackBuffer);
    DrawBalls();
    DrawScroller(BackBuffer);
    CopyScreen(BackBuffer, VideoMemory);
    // Keeps the song looping: position 25 becomes 1.
    if (SongPosition > 24) SongPosition = 1;
    if (pc::KeyPressed()) break;
  }
  FreeBackBuffer();
}
