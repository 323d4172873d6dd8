// The song side's globals as the program has them after its start-up: 22222 Hz, mono, unity
// volume, looping, no module. Tests and the fuzz target start every case from here.
#pragma once
#include "player/player.hpp"

namespace testing_pc {

inline void ResetSongSide() {
  CurrentModule = Module{};
  ChannelCount = 4;
  FilePatternBytes = 1024;
  PatternCount = 0;
  OrderList.fill(0);
  SongLength = 0;
  MixShift = 2;
  ModuleFileName.clear();
  ModuleOffset = 0;
  ModuleLength = 0;

  MixRate = 22222;
  PitchShift = 19;
  Speed = 6;
  Tempo = 125;
  SamplesPerUnit = 44;
  RowUnits = 63;
  SamplesPerBuffer = 2772;

  SongPosition = 0;
  SongRow = 0;
  LoopSong = true;
  EndCallback = nullptr;
  SongEnded = false;
  SchedulerBusy = false;
  SchedulerPhase = Phase::mix;
  MixRequest = false;
  BufferToggle = true;
  ChainCounter = 0;
  TimerInstalled = false;
  BufferMixer = FillMixBufferMono;

  MasterVolume = 64;
  StereoEnabled = false;
  PlaybackHalted = false;
  ResetPlayerState();
}

}  // namespace testing_pc
