// The software mixer. Accumulators start at 0x8080, so the kept byte of a silent buffer is 0x20
// for four channels and 0x10 for eight at unity volume; nothing saturates anywhere.
#include "player/mixer.hpp"

#include <algorithm>
#include <cstring>

#include "platform/heap.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"

std::array<Voice, MaxChannels + 1> Voices{};

const std::array<MixRoutine, MaxChannels + 1> StereoRoutineTable = {
    MixChannelSilent, MixChannelLeft, MixChannelLeft, MixChannelRight, MixChannelRight,
    MixChannelLeft,   MixChannelLeft, MixChannelRight, MixChannelRight,
};

pc::FarPtr MixBufferA, MixBufferB;
pc::FarPtr AccumBufferLeft, AccumBufferRight;

namespace {

std::uint16_t* Accumulators(pc::FarPtr buffer) {
  // Heap blocks start on a paragraph, so the 16-bit view is aligned.
  return reinterpret_cast<std::uint16_t*>(pc::HostPtr(buffer));
}

std::uint32_t PassFrames() { return std::min(SamplesPerBuffer, MixBufferFrames); }

bool BuffersReady() {
  return !MixBufferA.isNull() && !MixBufferB.isNull() && !AccumBufferLeft.isNull() && !AccumBufferRight.isNull();
}

void StartAccumulators(pc::FarPtr buffer) { std::memset(pc::HostPtr(buffer), 0x80, AccumBufferBytes); }

// Shift by the channel count, scale by MasterVolume, keep the low byte.
std::uint8_t OutputByte(std::uint16_t accumulator) {
  const std::uint32_t a = (accumulator >> MixShift) & 0xFF;
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(a * MasterVolume) >> 6);
}

}  // namespace

void MixVoice(Voice& voice, std::uint16_t* accum, std::uint32_t frames) {
  const std::uint32_t length = voice.sampleEnd & 0xFFFF;
  // The end test fires when the byte index reaches `limit`. Samples shorter than the tail have no
  // playable byte, and a loop start outside the data has nothing to jump to: such voices end.
  const std::uint32_t limit = length >= SampleTailBytes ? length - SampleTailBytes : 0;
  const std::uint32_t loopStart = voice.loopStart & 0xFFFF;
  const bool loops = voice.loopLength >= 10 && loopStart < length;
  const std::uint8_t* const data = pc::HostPtr(voice.sample);
  const std::uint32_t volume = voice.volume & 0xFF;
  const std::uint32_t step = voice.step;
  std::uint32_t position = voice.position;

  std::uint32_t k = 0;
  while (k < frames) {
    if ((position >> 16) >= limit) {
      if (!loops) {
        voice.mixRoutine = MixChannelSilent;
        voice.volume = 0;
        voice.position = position;
        return;
      }
      position = (loopStart << 16) | (position & 0xFFFF);  // the fraction carries over
      if (loopStart >= limit) {
        // A loop inside the tail jumps back on every frame: one frame at a time.
        accum[k++] += static_cast<std::uint16_t>(((data[loopStart] ^ 0x80) * volume) >> 6);
        position += step;
        continue;
      }
    }
    // The end test cannot fire before the position reaches limit << 16: run up to there.
    std::uint32_t run = frames - k;
    if (step != 0) {
      const std::uint64_t toEnd = (std::uint64_t{limit} << 16) - position;
      run = static_cast<std::uint32_t>(std::min<std::uint64_t>(run, (toEnd + step - 1) / step));
    }
    std::uint16_t* out = accum + k;
    for (std::uint32_t n = 0; n < run; ++n) {
      out[n] += static_cast<std::uint16_t>(((data[position >> 16] ^ 0x80) * volume) >> 6);
      position += step;
    }
    k += run;
  }
  voice.position = position;
}

void MixChannelLeft(int channel) { MixVoice(Voices[channel], Accumulators(AccumBufferLeft), PassFrames()); }
void MixChannelRight(int channel) { MixVoice(Voices[channel], Accumulators(AccumBufferRight), PassFrames()); }
void MixChannelSilent(int) {}

void AllocatePlayerBuffers() {
  AccumBufferLeft = pc::GetMem(AccumBufferBytes);
  AccumBufferRight = pc::GetMem(AccumBufferBytes);
  MixBufferA = pc::GetMem(MixBufferBytes, pc::Placement::withinDmaPage);
  MixBufferB = pc::GetMem(MixBufferBytes, pc::Placement::withinDmaPage);
}

void FillMixBufferMono() {
  if (!BuffersReady()) return;
  const std::uint32_t frames = PassFrames();
  std::uint8_t* out = pc::HostPtr(BufferToggle ? MixBufferA : MixBufferB);
  StartAccumulators(AccumBufferLeft);
  for (int c = 1; c <= ChannelCount; ++c) Voices[c].mixRoutine(c);
  const std::uint16_t* left = Accumulators(AccumBufferLeft);
  for (std::uint32_t k = 0; k < frames; ++k) out[k] = OutputByte(left[k]);
}

void FillMixBufferStereo() {
  if (!BuffersReady()) return;
  const std::uint32_t frames = PassFrames();
  std::uint8_t* out = pc::HostPtr(BufferToggle ? MixBufferA : MixBufferB);
  StartAccumulators(AccumBufferLeft);
  StartAccumulators(AccumBufferRight);
  for (int c = 1; c <= ChannelCount; ++c) Voices[c].mixRoutine(c);
  const std::uint16_t* left = Accumulators(AccumBufferLeft);
  const std::uint16_t* right = Accumulators(AccumBufferRight);
  for (std::uint32_t k = 0; k < frames; ++k) {
    out[2 * k] = OutputByte(left[k]);
    out[2 * k + 1] = OutputByte(right[k]);
  }
}
