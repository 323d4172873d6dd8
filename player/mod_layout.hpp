// Where things lie in a MOD file, and the signatures the player reads: the title, the instrument
// headers, the song length, the order list, the signature and the first pattern, in the 31- and
// the 15-instrument layout. A file whose signature is none of the three is read in the older,
// 15-instrument layout, which has no signature at all.
#pragma once
#include <cstdint>
#include <string_view>

struct ModLayout {
  int instruments;
  std::uint32_t songLengthAt;
  std::uint32_t orderListAt;
  std::uint32_t headerBytes;  // where the first pattern starts
};
inline constexpr ModLayout Layout31{31, 950, 952, 1084};
inline constexpr ModLayout Layout15{15, 470, 472, 600};

inline constexpr std::uint32_t TitleBytes = 20;
inline constexpr std::uint32_t SignatureAt = 1080;
inline constexpr std::uint32_t SignatureEnd = SignatureAt + 4;

// An instrument header: 22 bytes of name, then big-endian counts of 2-byte words and single bytes.
inline constexpr std::uint32_t InstrumentHeaderBytes = 30;
inline constexpr std::uint32_t InstrumentNameBytes = 22;
inline constexpr std::uint32_t SampleLengthField = 22;  // words
inline constexpr std::uint32_t VolumeField = 25;
inline constexpr std::uint32_t RepeatStartField = 26;   // words
inline constexpr std::uint32_t RepeatLengthField = 28;  // words
constexpr std::uint32_t InstrumentAt(int i) { return TitleBytes + InstrumentHeaderBytes * static_cast<std::uint32_t>(i - 1); }

// Patterns in the file: 64 rows of a 4-byte cell per channel.
inline constexpr std::uint32_t FourChannelPatternBytes = 1024;
inline constexpr std::uint32_t EightChannelPatternBytes = 2048;

// The signatures of the 31-instrument layout that the player reads.
constexpr bool IsPlayerSignature(std::string_view signature) {
  return signature == "M.K." || signature == "FLT4" || signature == "8CHN";
}
constexpr bool IsEightChannelSignature(std::string_view signature) { return signature == "8CHN"; }
constexpr const ModLayout& LayoutFor(std::string_view signature) {
  return IsPlayerSignature(signature) ? Layout31 : Layout15;
}
constexpr std::uint32_t FilePatternBytesFor(std::string_view signature) {
  return IsEightChannelSignature(signature) ? EightChannelPatternBytes : FourChannelPatternBytes;
}
