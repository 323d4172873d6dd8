// The player's control interface.
#include "player/control.hpp"

#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "player/effects.hpp"
#include "player/mixer.hpp"
#include "player/module.hpp"
#include "player/player_state.hpp"
#include "soundcard/card_mixer.hpp"
#include "soundcard/card_setup.hpp"
#include "soundcard/card_state.hpp"
#include "soundcard/dma_blocks.hpp"
#include "soundcard/dsp.hpp"
#include "soundcard/silent_clock.hpp"

const std::array<RatePreset, 5> RatePresets = {{
    {8, 131, 1, 15, 8000},
    {10, 156, 5, 19, 10000},
    {13, 181, 10, 25, 13333},
    {16, 196, 14, 32, 16666},
    {22, 211, 19, 44, 22222},
}};

namespace {
// Whether the host was told that the loaded module's music begins; the host's, as OnPlayerEvent.
bool PlaybackAnnounced = false;
}  // namespace

namespace {
constexpr auto& SavedExitProc = PlayerImage.SavedExitProc;
}  // namespace

void PlayerInit() {
  // Hooked once: saving itself would make the chain call it for ever.
  if (pc::GetExitProc() != PlayerExitHook) {
    SavedExitProc = pc::GetExitProc();
    pc::SetExitProc(PlayerExitHook);
  }

  ModuleReleased = false;
  ModuleHeld = false;
  SetLoopSong(true);
  SongRow = 0;
  SongPosition = 0;
  SetPitchShift(5);
  for (ChannelState& channel : Channels) channel.instrument = 0;
  SchedulerPhase = Phase::mix;
  SetSamplesPerUnit(10);
  for (Voice& voice : Voices) voice.mixRoutine = MixChannelSilent;

  AllocatePlayerBuffers();
  BufferToggle = true;
}

bool SoundStartup() {
  SetRowUnits(66);
  SetLoopSong(true);
  if (!InitSoundCard()) return false;
  ApplyRatePreset(RatePresetNumber);
  return true;
}

void ApplyRatePreset(std::uint16_t number) {
  for (const RatePreset& preset : RatePresets) {
    if (preset.number != number) continue;
    TimeConstant = preset.timeConstant;
    SetTimeConstant(TimeConstant);
    SetPitchShift(preset.pitchShift);
    SetSamplesPerUnit(preset.samplesPerUnit);
    SamplesPerBuffer = static_cast<std::uint16_t>(RowUnits * SamplesPerUnit);  // unclamped
    MixRate = preset.mixRate;
    return;
  }
}

std::int16_t StartModule(const std::string& name, std::uint16_t rowOverride, std::uint16_t unitOverride,
                         std::uint8_t preset) {
  // One module at a time: a song still playing stops and its memory goes before the next loads.
  if (TimerInstalled) StopPlayback();
  if (ModuleHeld && !ModuleReleased) ReleaseModule();

  PlaybackAnnounced = false;
  MasterVolume = 63;
  ModuleFileName = name;
  pc::DosFile file;
  if (!pc::OpenFile(file, ModuleFileName)) {
    if (OnPlayerEvent) OnPlayerEvent(PlayerEvent::moduleRefused);
    return StartNoFile;
  }
  pc::CloseFile(file);

  ModuleHeld = true;
  ModuleReleased = false;
  SongEnded = false;
  if (rowOverride != NoOverride) RowUnitsOverride = rowOverride;
  if (unitOverride != NoOverride) SamplesPerUnitOverride = unitOverride;

  if (SoundCard.modelPro) {
    const std::uint8_t output = MixerRead(MixerOutputRegister);
    MixerWrite(MixerOutputRegister, StereoEnabled ? output | MixerStereoBit : output & ~MixerStereoBit);
  }

  ResetPlayerState();
  if (!LoadModule()) {
    if (OnPlayerEvent) OnPlayerEvent(PlayerEvent::moduleRefused);
    return StartNotLoaded;
  }

  MixRequest = true;
  SchedulerBusy = false;
  ApplyRatePreset(preset);
  StartSongTiming();

  AdvanceRow();
  SetTimeConstant(TimeConstant);
  UpdateChannels();

  // A card kept quiet on request (or with no line to answer on) keeps its speaker off.
  if (CardDriver.cardOutput) DspWrite(DspSpeakerOn);
  if (SoundCard.modelPro || SoundCard.model16) {
    InitMixerTone();
    SetMixerBalance(12);
    SetMasterVolume(29);
  }
  return StartOk;
}

std::function<void(PlayerEvent)> OnPlayerEvent;

void AnnouncePlayback() {
  if (PlaybackAnnounced) return;
  PlaybackAnnounced = true;
  if (OnPlayerEvent) OnPlayerEvent(PlayerEvent::playbackStarts);
}

void StartPlayback() {
  AnnouncePlayback();
  MasterVolume = 64;
  PlaybackHalted = false;
  BufferMixer();
  // Nothing has been asked of the scheduler yet: the request StartModule left would let the
  // first wait pass at once and mix row 3 over row 2 before row 2 was heard.
  MixRequest = false;
  PlayBlock(BufferToggle ? MixBufferA : MixBufferB, SamplesPerBuffer);
  BufferToggle = !BufferToggle;
  SchedulerPhase = Phase::mix;
  AdvanceRow();
  UpdateChannels();
  SetEndCallback(StopPlayback);
  ModuleHeld = true;
  InstallTimer(PlaybackTimerHandler(), TimerRate);
}

void StopPlayback() {
  PlaybackHalted = true;
  RemoveTimer();
}

void ReleaseModule() {
  // Each block is forgotten as it is freed, so a second release frees nothing twice.
  if (ModuleHeld) {
    for (int p = 0; p < PatternCount; ++p) {
      pc::FarPtr& pattern = CurrentModule.patterns[p];
      if (!pattern.isNull()) pc::FreeMem(pattern, PatternBytes);
      pattern = pc::FarPtr{};
    }
    for (int i = 1; i <= InstrumentSlots; ++i) {
      Instrument& instrument = CurrentModule.instruments[i];
      if (!instrument.data.isNull() && instrument.length != 0) pc::FreeMem(instrument.data, instrument.length);
      instrument.data = pc::FarPtr{};
    }
    // The voices pointed into the samples just freed.
    for (Voice& voice : Voices) {
      voice.mixRoutine = MixChannelSilent;
      voice.sample = pc::FarPtr{};
    }
  }
  ModuleReleased = true;
}

void ResetPlayerState() {
  Channels.fill(ChannelState{});
  // Voices of an earlier song would still point into its released sample data.
  Voices.fill(Voice{});
  CurrentPattern.fill(0);
  CellRow = 1;
}

void PlayerShutdown() {
  StopPlayback();
  ReleaseModule();
  DspReset();
}

void PlayerExitHook() {
  pc::SetExitProc(SavedExitProc);
  // However the program ends, the timer must not go on leading into a song being freed.
  StopPlayback();
  if (!ModuleReleased && ModuleHeld) ReleaseModule();
  ShutdownSoundCard();
}

void SetEndCallback(Procedure callback) { EndCallback = callback; }
void SetLoopSong(bool loop) { LoopSong = loop; }
void SetSamplesPerUnit(std::uint16_t samples) { SamplesPerUnit = samples; }
void SetRowUnits(std::uint16_t units) { RowUnits = units; }
void SetPitchShift(std::uint16_t shift) { PitchShift = shift; }
