// The mixing passes: mono and stereo, four and eight channels, one full 4000-frame buffer per
// iteration with every channel playing a looping sample. The counter ns/channel-frame is the
// cost of one voice adding one frame, conversion pass included.
#include <benchmark/benchmark.h>

#include "platform/heap.hpp"
#include "platform/machine.hpp"
#include "player/player.hpp"

namespace {

void SetUpVoices(int channels, bool stereo) {
  ChannelCount = static_cast<std::uint16_t>(channels);
  MixShift = channels == 8 ? 3 : 2;
  MasterVolume = 64;
  SamplesPerBuffer = MixBufferFrames;
  BufferToggle = true;
  constexpr std::uint32_t length = 30000;
  for (int c = 1; c <= channels; ++c) {
    Voice& v = Voices[c];
    v.sample = pc::GetMem(length);
    std::uint8_t* data = pc::HostPtr(v.sample);
    for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + c * 31);
    v.sampleEnd = length;
    v.loopStart = 2000;
    v.loopLength = length - 2000;
    v.position = 0;
    v.volume = 40 + c;
    v.step = StepTable[20 + 5 * c];  // a spread of pitches, from about 0.4 to 2 bytes per frame
    v.mixRoutine = stereo ? StereoRoutineTable[c] : MixChannelLeft;
  }
}

void MixPass(benchmark::State& state, int channels, bool stereo) {
  pc::Machine machine;
  pc::Machine::Attach attach(machine);
  AllocatePlayerBuffers();
  SetUpVoices(channels, stereo);
  const Procedure pass = stereo ? FillMixBufferStereo : FillMixBufferMono;
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(pc::HostPtr(MixBufferA)[MixBufferFrames / 2]);
    benchmark::ClobberMemory();
  }
  const double channelFrames = static_cast<double>(state.iterations()) * channels * MixBufferFrames;
  state.counters["ns/channel-frame"] =
      benchmark::Counter(channelFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<std::int64_t>(channelFrames));
}

void VoiceOnly(benchmark::State& state) {
  pc::Machine machine;
  pc::Machine::Attach attach(machine);
  AllocatePlayerBuffers();
  SetUpVoices(1, false);
  std::vector<std::uint16_t> accum(MixBufferFrames, 0x8080);
  for (auto _ : state) {
    MixVoice(Voices[1], accum.data(), MixBufferFrames);
    benchmark::DoNotOptimize(accum.data());
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(state.iterations()) * MixBufferFrames;
  state.counters["ns/channel-frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(MixPass, mono_4ch, 4, false);
BENCHMARK_CAPTURE(MixPass, mono_8ch, 8, false);
BENCHMARK_CAPTURE(MixPass, stereo_4ch, 4, true);
BENCHMARK_CAPTURE(MixPass, stereo_8ch, 8, true);
BENCHMARK(VoiceOnly);

}  // namespace

BENCHMARK_MAIN();
