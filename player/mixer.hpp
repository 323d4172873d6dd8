// The software mixer: every channel's routine adds its voice into a 16-bit accumulator buffer,
// then a final pass shifts, scales by MasterVolume and keeps the low byte of each accumulator as
// 8-bit unsigned PCM in the MixBuffer that BufferToggle names.
#pragma once
#include <array>
#include <cstdint>

#include "platform/memory.hpp"
#include "player/module.hpp"

using MixRoutine = void (*)(int channel);

void MixChannelLeft(int channel);
void MixChannelRight(int channel);
void MixChannelSilent(int channel);

// Mixer-side state of one channel.
struct Voice {
  MixRoutine mixRoutine = MixChannelSilent;
  std::uint32_t sampleEnd = 0;   // sample length in bytes; low 16 bits used
  std::uint32_t loopLength = 0;  // a voice loops when this is 10 or more
  std::uint32_t position = 0;    // 16.16 read position
  std::uint32_t loopStart = 0;   // low 16 bits used
  pc::FarPtr sample;             // the sample's signed 8-bit bytes; `sampleEnd` of them
  std::uint32_t volume = 0;      // low 8 bits used; 64 = unity
  std::uint32_t step = 0;        // 16.16, added to `position` once per frame
  bool operator==(const Voice&) const = default;
};

extern const std::array<MixRoutine, MaxChannels + 1> StereoRoutineTable;  // 1..8

constexpr std::uint32_t MixBufferBytes = 8000;
constexpr std::uint32_t AccumBufferBytes = 8000;  // 4000 unsigned 16-bit accumulators
constexpr std::uint32_t SampleTailBytes = 20;     // the last bytes of a sample are never played

// Allocates the four buffers from the heap (run-time error 203 when it is full); the two
// MixBuffers never straddle a 64 KiB physical boundary.
void AllocatePlayerBuffers();

// One buffer of SamplesPerBuffer frames (at most 4000): one byte per frame.
void FillMixBufferMono();
// One buffer of SamplesPerBuffer frames (at most 4000): a left then a right byte per frame.
void FillMixBufferStereo();

// Adds `frames` frames of `voice` into `accum`, ending or looping it as it reaches its end.
// The channel routines and the benchmarks use it.
void MixVoice(Voice& voice, std::uint16_t* accum, std::uint32_t frames);
