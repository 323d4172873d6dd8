// The player's globals in one record, with the values the program image gives them: every
// global of player/ is a field here, and the names the code uses refer to the fields, so a new
// global cannot miss the reset that every power-on makes (platform/program_image.hpp).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/dos.hpp"
#include "platform/memory.hpp"
#include "player/control.hpp"
#include "player/mixer.hpp"
#include "player/module.hpp"
#include "player/sequencer.hpp"

struct PlayerState {
  // --- the song (module_loader.cpp) ---
  Module CurrentModule;                   // the player's one song
  std::uint16_t ChannelCount = 4;         // 4 or 8
  std::uint16_t FilePatternBytes = 1024;  // 1024 or 2048
  std::uint8_t PatternCount = 0;          // patterns loaded, at most PatternSlots
  std::uint8_t MixShift = 2;              // 2 for four channels, 3 for eight
  std::uint8_t SongLength = 0;
  std::array<std::uint8_t, OrderListLength + 1> OrderList{};  // 1..128
  // Loader settings.
  std::string ModuleFileName;
  std::uint32_t ModuleOffset = 0;  // where the module starts inside the file
  std::uint32_t ModuleLength = 0;  // 0: the size of the whole file

  // --- timing (sequencer.cpp) ---
  std::uint8_t Speed = 6;              // the module's ticks per row; 6 at start
  std::uint8_t Tempo = 125;            // 125 at start
  std::uint16_t MixRate = 22222;       // Hz
  std::uint16_t SamplesPerUnit = 10;   // MixRate div (Tempo * 4)
  std::uint16_t RowUnits = 63;         // Speed * 105 div 10
  std::uint16_t SamplesPerBuffer = 0;  // frames in one row and one sound block

  // --- song state ---
  std::uint16_t SongPosition = 0;  // 1-based position in OrderList; 0 before the first row
  std::uint16_t SongRow = 0;       // 1..64; 0 before the first row
  std::array<std::uint8_t, PatternBytes> CurrentPattern{};
  std::uint16_t CellRow = 1;  // the row of CurrentPattern that this row step reads
  bool LoopSong = true;
  Procedure EndCallback = nullptr;
  bool SongEnded = false;
  // Row steps taken since power-on: lets a watcher tell a new step from the same one seen twice.
  std::uint32_t RowSteps = 0;

  // --- scheduler state ---
  bool SchedulerBusy = false;
  Phase SchedulerPhase = Phase::mix;
  bool MixRequest = false;         // set by the sound interrupt when it has started the next block
  bool BufferToggle = true;        // true: the mixer fills MixBufferA next
  std::uint16_t ChainCounter = 0;  // ticks since the previous timer handler last ran, 0..57
  bool TimerInstalled = false;
  // The buffer mixer the loader chose: FillMixBufferMono or FillMixBufferStereo.
  Procedure BufferMixer = FillMixBufferMono;

  // --- channels and pitch (sequencer.cpp, effects.cpp) ---
  // The semitone offset of the mixing rate; 5 before any preset.
  std::uint16_t PitchShift = 5;
  std::array<ChannelState, MaxChannels + 1> Channels{};  // 1..8

  // --- the mixer (mixer.cpp) ---
  std::array<Voice, MaxChannels + 1> Voices{};  // 1..8
  pc::FarPtr MixBufferA, MixBufferB;            // 8-bit unsigned PCM, read by DMA
  pc::FarPtr AccumBufferLeft, AccumBufferRight;

  // --- values the control interface and the card driver own and the song side reads ---
  std::uint8_t MasterVolume = 64;       // 0..64, 64 = unity
  bool StereoEnabled = false;           // interleaved left, right output
  bool PlaybackHalted = false;          // the sound interrupt starts no further block
  std::uint8_t TimeConstant = 0;        // the DSP time constant of MixRate
  std::uint16_t RatePresetNumber = 22;  // the preset the sound start-up applies

  // --- the control interface (control.cpp) ---
  bool ModuleHeld = false;      // a module's patterns and samples are allocated
  bool ModuleReleased = false;  // ReleaseModule has run
  // The overrides StartModule was given, kept as they came (NoOverride: none); playback ignores them.
  std::uint16_t RowUnitsOverride = NoOverride;
  std::uint16_t SamplesPerUnitOverride = NoOverride;
  pc::ExitProcedure SavedExitProc = nullptr;  // the exit procedure PlayerExitHook hands on to

  bool operator==(const PlayerState&) const = default;
};

// The player's part of the program image.
extern PlayerState PlayerImage;

inline constexpr auto& CurrentModule = PlayerImage.CurrentModule;
inline constexpr auto& ChannelCount = PlayerImage.ChannelCount;
inline constexpr auto& FilePatternBytes = PlayerImage.FilePatternBytes;
inline constexpr auto& PatternCount = PlayerImage.PatternCount;
inline constexpr auto& MixShift = PlayerImage.MixShift;
inline constexpr auto& SongLength = PlayerImage.SongLength;
inline constexpr auto& OrderList = PlayerImage.OrderList;
inline constexpr auto& ModuleFileName = PlayerImage.ModuleFileName;
inline constexpr auto& ModuleOffset = PlayerImage.ModuleOffset;
inline constexpr auto& ModuleLength = PlayerImage.ModuleLength;

inline constexpr auto& Speed = PlayerImage.Speed;
inline constexpr auto& Tempo = PlayerImage.Tempo;
inline constexpr auto& MixRate = PlayerImage.MixRate;
inline constexpr auto& SamplesPerUnit = PlayerImage.SamplesPerUnit;
inline constexpr auto& RowUnits = PlayerImage.RowUnits;
inline constexpr auto& SamplesPerBuffer = PlayerImage.SamplesPerBuffer;

inline constexpr auto& SongPosition = PlayerImage.SongPosition;
inline constexpr auto& SongRow = PlayerImage.SongRow;
inline constexpr auto& CurrentPattern = PlayerImage.CurrentPattern;
inline constexpr auto& CellRow = PlayerImage.CellRow;
inline constexpr auto& LoopSong = PlayerImage.LoopSong;
inline constexpr auto& EndCallback = PlayerImage.EndCallback;
inline constexpr auto& SongEnded = PlayerImage.SongEnded;
inline constexpr auto& RowSteps = PlayerImage.RowSteps;

inline constexpr auto& SchedulerBusy = PlayerImage.SchedulerBusy;
inline constexpr auto& SchedulerPhase = PlayerImage.SchedulerPhase;
inline constexpr auto& MixRequest = PlayerImage.MixRequest;
inline constexpr auto& BufferToggle = PlayerImage.BufferToggle;
inline constexpr auto& ChainCounter = PlayerImage.ChainCounter;
inline constexpr auto& TimerInstalled = PlayerImage.TimerInstalled;
inline constexpr auto& BufferMixer = PlayerImage.BufferMixer;

inline constexpr auto& PitchShift = PlayerImage.PitchShift;
inline constexpr auto& Channels = PlayerImage.Channels;

inline constexpr auto& Voices = PlayerImage.Voices;
inline constexpr auto& MixBufferA = PlayerImage.MixBufferA;
inline constexpr auto& MixBufferB = PlayerImage.MixBufferB;
inline constexpr auto& AccumBufferLeft = PlayerImage.AccumBufferLeft;
inline constexpr auto& AccumBufferRight = PlayerImage.AccumBufferRight;

inline constexpr auto& MasterVolume = PlayerImage.MasterVolume;
inline constexpr auto& StereoEnabled = PlayerImage.StereoEnabled;
inline constexpr auto& PlaybackHalted = PlayerImage.PlaybackHalted;
inline constexpr auto& TimeConstant = PlayerImage.TimeConstant;
inline constexpr auto& RatePresetNumber = PlayerImage.RatePresetNumber;

inline constexpr auto& ModuleHeld = PlayerImage.ModuleHeld;
inline constexpr auto& ModuleReleased = PlayerImage.ModuleReleased;
inline constexpr auto& RowUnitsOverride = PlayerImage.RowUnitsOverride;
inline constexpr auto& SamplesPerUnitOverride = PlayerImage.SamplesPerUnitOverride;
