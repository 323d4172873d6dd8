#include "effects/ball_drawing.hpp"

#include <bit>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effects/ball_scene.hpp"
#include "effects/ball_sprites.hpp"
#include "effects/effects_state.hpp"
#include "video/toolkit.hpp"
#include "video/video_state.hpp"

namespace {

// Hoare-style quicksort on two parallel arrays. Not stable: the order it leaves equal keys in
// decides which of two equal-depth balls is drawn on top, so every step is kept as it is.
// Defined on any array, so that its result on a short range can be worked out ahead.
template <class Key, class Ball>
constexpr void Quicksort(Key& key, Ball& ball, int left, int right) {
  int i = left, j = right;
  const auto pivot = key[(left + right) / 2];
  do {
    while (key[i] < pivot) ++i;
    while (pivot < key[j]) --j;
    if (i <= j) {
      std::swap(key[i], key[j]);
      std::swap(ball[i], ball[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (left < j) Quicksort(key, ball, left, j);
  if (i < right) Quicksort(key, ball, i, right);
}

// What the quicksort does to a range of up to five entries depends only on how their keys
// compare: a code made of each entry's count of smaller keys in the range picks the permutation
// it leaves, found by running it ahead with those counts as the keys. One table per length, of
// N^N codes each (16.7 KB for the four lengths).
constexpr int CodesFor(int n) {
  int codes = 1;
  for (int e = 0; e < n; ++e) codes *= n;
  return codes;
}

template <int N>
struct ShortSort {
  std::uint8_t from[CodesFor(N)][N];  // [code][p]: the entry that ends at p
};

template <int N>
constexpr ShortSort<N> MakeShortSort() {
  ShortSort<N> t{};
  for (int code = 0; code < CodesFor(N); ++code) {
    int key[N]{}, entry[N]{};
    for (int e = 0, c = code; e < N; ++e, c /= N) {
      key[e] = c % N;
      entry[e] = e;
    }
    Quicksort(key, entry, 0, N - 1);
    for (int p = 0; p < N; ++p) t.from[code][p] = static_cast<std::uint8_t>(entry[p]);
  }
  return t;
}

template <int N>
constexpr ShortSort<N> kShortSort = MakeShortSort<N>();

// The list as the sort works on it: positions 1 to 44 of the keys and ball numbers, the rest
// padding so that the keys can be compared eight at a time.
struct SortList {
  alignas(16) std::int16_t key[64];
  std::uint8_t ball[64];
};

// Bit p set where the key at position p is below the pivot (less) or above it (greater).
void CompareWithPivot(const SortList& list, std::int16_t pivot, std::uint64_t& less, std::uint64_t& greater) {
  less = greater = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi16(pivot);
  for (int p = 0; p < 48; p += 16) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(list.key + p));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(list.key + p + 8));
    const auto lt = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmplt_epi16(a, v), _mm_cmplt_epi16(b, v))));
    const auto gt = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(a, v), _mm_cmpgt_epi16(b, v))));
    less |= std::uint64_t{lt} << p;
    greater |= std::uint64_t{gt} << p;
  }
#else
  for (int p = 0; p < 48; ++p) {
    less |= std::uint64_t{list.key[p] < pivot} << p;
    greater |= std::uint64_t{list.key[p] > pivot} << p;
  }
#endif
}

// The N entries from `left` on, put in the order the quicksort leaves them. N is fixed so that
// the loops unroll and no branch depends on the keys.
template <int N>
void SortShortRange(SortList& list, int left) {
  std::int16_t k[N];
  std::uint8_t b[N];
  for (int e = 0; e < N; ++e) {
    k[e] = list.key[left + e];
    b[e] = list.ball[left + e];
  }
  int code = 0;
  for (int e = N - 1; e >= 0; --e) {
    int smaller = 0;
    for (int f = 0; f < N; ++f) smaller += k[f] < k[e];
    code = code * N + smaller;
  }
  const std::uint8_t* from = kShortSort<N>.from[code];
  for (int p = 0; p < N; ++p) {
    list.key[left + p] = k[from[p]];
    list.ball[left + p] = b[from[p]];
  }
}

// The quicksort on the list. A long range takes its partition step as written, each scan a bit
// search in the comparisons made once for the step (a swap changes only positions i and j, and
// clearing their bits keeps the masks true for what is still to scan); a short one is looked up.
void SortRange(SortList& list, int left, int right) {
  switch (right - left + 1) {
    case 2: return SortShortRange<2>(list, left);
    case 3: return SortShortRange<3>(list, left);
    case 4: return SortShortRange<4>(list, left);
    case 5: return SortShortRange<5>(list, left);
    default: break;
  }
  const std::int16_t pivot = list.key[(left + right) / 2];
  std::uint64_t less, greater;
  CompareWithPivot(list, pivot, less, greater);
  int i = left, j = right;
  do {
    // while key[i] < pivot: ++i; while pivot < key[j]: --j. Both stop inside the range.
    i = std::countr_zero(~less & (~std::uint64_t{0} << i));
    j = 63 - std::countl_zero(~greater & (~std::uint64_t{0} >> (63 - j)));
    if (i <= j) {
      std::swap(list.key[i], list.key[j]);
      std::swap(list.ball[i], list.ball[j]);
      less &= ~(std::uint64_t{1} << j);     // now holds a key >= pivot
      greater &= ~(std::uint64_t{1} << i);  // now holds a key <= pivot
      ++i;
      --j;
    }
  } while (i <= j);
  if (left < j) SortRange(list, left, j);
  if (i < right) SortRange(list, i, right);
}

}  // namespace

void SortBallsByDepth() {
  SortList list{};
  for (int p = 1; p <= BallCount; ++p) {
    list.key[p] = BallScene.depthKey[p];
    list.ball[p] = BallScene.sortedBall[p];
  }
  SortRange(list, 1, BallCount);
  for (int p = 1; p <= BallCount; ++p) {
    BallScene.depthKey[p] = list.key[p];
    BallScene.sortedBall[p] = list.ball[p];
    BallScene.drawOrder[BallCount + 1 - p] = list.ball[p];
  }
}

namespace {

// The parts of the size rule that do not depend on the key.
struct SizeRule {
  int half, divisor, zoomShift;
  SizeRule(int depthSpan, int zoom)
      : half(depthSpan / 2), divisor(depthSpan / 3 + 1), zoomShift(RoundToInteger(zoom / 45.0)) {}
  int sprite(int depthKey) const {
    // The keys that occur lie in bands 0 to 2, told apart by comparing; others are divided.
    const int v = half + depthKey;
    const auto band =
        static_cast<std::int16_t>(v >= 0 && v < 3 * divisor ? (v >= divisor) + (v >= 2 * divisor) : v / divisor);
    const int index = 3 - band - zoomShift;
    // Out of range only with a zoom the show never sets: the nearest size that exists.
    return index < 1 ? 1 : index > BallSpriteCount ? BallSpriteCount : index;
  }
};

}  // namespace

int BallSpriteFor(int depthKey, int depthSpan, int zoom) { return SizeRule(depthSpan, zoom).sprite(depthKey); }

void DrawBalls() {
  const BallSceneRecord& s = BallScene;
  const SizeRule rule(s.depthSpan, s.zoom);
  for (int p = 1; p <= BallCount; ++p) {
    // The size comes from the key at sorted position p (the p-th nearest) while the ball drawn is
    // the p-th farthest: far balls are drawn small, near ones large, by the mirrored key.
    const BallSprite& sprite = BallSprites[rule.sprite(s.depthKey[p]) - 1];
    const int k = s.drawOrder[p];
    BlitSpriteRows16(BackBuffer, s.screenX[k], s.screenY[k], sprite.height, sprite.rows16);
  }
}
