// The player's control interface: one-time set-up, the sound start-up with the mixing-rate
// presets, starting a module, starting and stopping playback, releasing the module, and the
// exit procedure that puts the timer and the card back however the program ends.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "player/sequencer.hpp"

struct RatePreset {
  std::uint16_t number;
  std::uint8_t timeConstant;  // 256 - 1000000 div mixRate
  std::uint16_t pitchShift;
  std::uint16_t samplesPerUnit;
  std::uint16_t mixRate;  // Hz
};
extern const std::array<RatePreset, 5> RatePresets;  // 8, 10, 13, 16 and 22

constexpr std::uint16_t NoOverride = 9999;
constexpr std::int16_t StartOk = 0;
constexpr std::int16_t StartNoFile = -1;     // the file cannot be opened
constexpr std::int16_t StartNoMemory = -2;   // never returned: a full heap stops the loader with 203
constexpr std::int16_t StartNotLoaded = -3;  // the module was not read

// Once, at program start, before any other allocation: exit hook, defaults, the four buffers.
void PlayerInit();
// Finds and starts the card and applies RatePresetNumber; false when no card is used.
bool SoundStartup();
// Selects a row of RatePresets; other numbers do nothing.
void ApplyRatePreset(std::uint16_t number);
// Loads the module and prepares row 1: StartOk, StartNoFile or StartNotLoaded.
std::int16_t StartModule(const std::string& name, std::uint16_t rowOverride, std::uint16_t unitOverride,
                         std::uint8_t preset);
// First block, row 2, timer on.
void StartPlayback();
// What the player tells the host that runs the program, through OnPlayerEvent: the music begins
// (before its first block sounds; a host that records the music, and not the card's detection
// before it, begins here), or StartModule found no file or could not load it (so that the host
// can say why). Set by whoever runs the program; like the flag below, not part of the program's
// image.
enum class PlayerEvent { playbackStarts, moduleRefused };
extern std::function<void(PlayerEvent)> OnPlayerEvent;
// Tells the host that the loaded module's music begins, once per StartModule: a program that
// reports its first row before the sound starts calls it then; StartPlayback does if none did.
void AnnouncePlayback();
// The block being played is the last; the timer comes off.
void StopPlayback();
// Frees the patterns and sample data.
void ReleaseModule();
// Clears every channel's state and voice and CurrentPattern, ready for a new module.
void ResetPlayerState();
// StopPlayback, ReleaseModule, then a DSP reset.
void PlayerShutdown();
// The exit procedure: stops playback, releases what is still held and shuts the card down.
void PlayerExitHook();

void SetEndCallback(Procedure callback);
void SetLoopSong(bool loop);
void SetSamplesPerUnit(std::uint16_t samples);
void SetRowUnits(std::uint16_t units);
void SetPitchShift(std::uint16_t shift);
