// The software mixer. Accumulators start at 0x8080, so the kept byte of a silent buffer is 0x20
// for four channels and 0x10 for eight at unity volume; nothing saturates anywhere.
#include "player/mixer.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/heap.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"

const std::array<MixRoutine, MaxChannels + 1> StereoRoutineTable = {
    MixChannelSilent, MixChannelLeft, MixChannelLeft,  MixChannelRight, MixChannelRight,
    MixChannelLeft,   MixChannelLeft, MixChannelRight, MixChannelRight,
};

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
std::uint8_t OutputByte(std::uint16_t accumulator, std::uint32_t shift, std::uint32_t masterVolume) {
  const std::uint32_t a = (accumulator >> shift) & 0xFF;
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(a * masterVolume) >> 6);
}

#if defined(__SSE2__)
// Eight accumulators at once, each kept byte in the low half of its 16-bit lane.
__m128i OutputBytes(__m128i accumulators, std::uint32_t shift, std::uint32_t masterVolume) {
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  const __m128i a = _mm_and_si128(_mm_srl_epi16(accumulators, _mm_cvtsi32_si128(static_cast<int>(shift))), lowByte);
  const __m128i product = _mm_mullo_epi16(a, _mm_set1_epi16(static_cast<short>(masterVolume)));
  return _mm_and_si128(_mm_srli_epi16(product, 6), lowByte);
}
#endif

std::uint16_t Contribution(std::uint8_t sampleByte, std::uint32_t volume) {
  return static_cast<std::uint16_t>(((sampleByte ^ 0x80) * volume) >> 6);
}

// `frames` frames of a voice whose end test cannot fire meanwhile: fetch, flip the top bit,
// 8 x 8 multiply, shift, 16-bit add, 32-bit step. Eight frames at a time where the CPU allows.
std::uint32_t MixRun(const std::uint8_t* data, std::uint16_t* accum, std::uint32_t position, std::uint32_t step,
                     std::uint32_t volume, std::uint32_t frames) {
  std::uint32_t n = 0;
#if defined(__SSE2__)
  const __m128i flip = _mm_set1_epi16(0x80);
  const __m128i scale = _mm_set1_epi16(static_cast<short>(volume));
  const std::uint32_t step2 = 2 * step, step4 = 4 * step, step8 = 8 * step;
  for (; n + 8 <= frames; n += 8) {
    // Independent positions, so the eight fetches need not wait on each other.
    const std::uint32_t p1 = position + step, p2 = position + step2, p3 = p1 + step2;
    const std::uint32_t p4 = position + step4, p5 = p1 + step4, p6 = p2 + step4, p7 = p3 + step4;
    __m128i bytes = _mm_cvtsi32_si128(data[position >> 16] | (data[p1 >> 16] << 16));
    bytes = _mm_insert_epi16(bytes, data[p2 >> 16], 2);
    bytes = _mm_insert_epi16(bytes, data[p3 >> 16], 3);
    bytes = _mm_insert_epi16(bytes, data[p4 >> 16], 4);
    bytes = _mm_insert_epi16(bytes, data[p5 >> 16], 5);
    bytes = _mm_insert_epi16(bytes, data[p6 >> 16], 6);
    bytes = _mm_insert_epi16(bytes, data[p7 >> 16], 7);
    position += step8;
    // Both factors are below 256, so the low 16 bits hold the whole product.
    const __m128i added = _mm_srli_epi16(_mm_mullo_epi16(_mm_xor_si128(bytes, flip), scale), 6);
    auto* at = reinterpret_cast<__m128i*>(accum + n);
    _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), added));
  }
#endif
  for (; n < frames; ++n) {
    accum[n] = static_cast<std::uint16_t>(accum[n] + Contribution(data[position >> 16], volume));
    position += step;
  }
  return position;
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
        accum[k] = static_cast<std::uint16_t>(accum[k] + Contribution(data[loopStart], volume));
        ++k;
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
    position = MixRun(data, accum + k, position, step, volume, run);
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
  const std::uint32_t shift = MixShift, masterVolume = MasterVolume;
  std::uint32_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= frames; k += 16) {
    const __m128i low = OutputBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + k)), shift, masterVolume);
    const __m128i high =
        OutputBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + k + 8)), shift, masterVolume);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(low, high));
  }
#endif
  for (; k < frames; ++k) out[k] = OutputByte(left[k], shift, masterVolume);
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
  const std::uint32_t shift = MixShift, masterVolume = MasterVolume;
  std::uint32_t k = 0;
#if defined(__SSE2__)
  for (; k + 8 <= frames; k += 8) {
    const __m128i l = OutputBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + k)), shift, masterVolume);
    const __m128i r = OutputBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + k)), shift, masterVolume);
    // Left byte first in each pair.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_or_si128(l, _mm_slli_epi16(r, 8)));
  }
#endif
  for (; k < frames; ++k) {
    out[2 * k] = OutputByte(left[k], shift, masterVolume);
    out[2 * k + 1] = OutputByte(right[k], shift, masterVolume);
  }
}
