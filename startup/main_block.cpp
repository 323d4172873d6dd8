#include "startup/main_block.hpp"

#include "effects/effects_state.hpp"
#include "effects/scroller.hpp"
#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "platform/interrupts.hpp"
#include "player/control.hpp"
#include "startup/credits.hpp"
#include "startup/show.hpp"
#include "startup/startup_state.hpp"
#include "startup/text_startup.hpp"
#include "video/toolkit.hpp"

void MirkalonMain() {
  PlayerInit();  // first: its exit hook and buffers come before anything else of the program
  DataFileName = "mirkalon.dat";
  TextModeStartup();
  LoadMusicData();
  ReadFontPointer();  // still in text mode, before the show switches to mode 13h
  PrepareScrollText();
  FrameStep = 1;
  BackgroundBuffer = pc::GetMem(PictureBytes);
  RunShow();
  pc::FreeMem(BackgroundBuffer, PictureBytes);
  ExitToCredits();
}

void ExitToCredits() {
  FadeOut();
  PlayerShutdown();
  pc::Registers r;
  r.ax = 0x0003;
  pc::Intr(0x10, r);
  pc::TextMode(3);
  pc::ClrScr();
  PrintCredits();
  pc::Halt(0);
}
