// The MOD loader. The layout and channel count come from the signature at offset 1080; the sample
// data are found by counting back from the end of the span, so the number of patterns follows
// from the space between the header and the sample data.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "player/mixer.hpp"
#include "player/mod_layout.hpp"
#include "player/module.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"

namespace {

void SeekTo(pc::DosFile& file, std::uint32_t offset) { pc::Seek(file, ModuleOffset + offset); }

std::uint8_t ReadByteAt(pc::DosFile& file, std::uint32_t offset) {
  SeekTo(file, offset);
  std::uint8_t value;
  pc::BlockRead(file, &value, 1);
  return value;
}

// A big-endian count of 2-byte units, as bytes; kept in 16 bits, so 0x8000 words give 0.
std::uint16_t ReadWordsAt(pc::DosFile& file, std::uint32_t offset) {
  SeekTo(file, offset);
  std::uint8_t word[2];
  pc::BlockRead(file, word, 2);
  return static_cast<std::uint16_t>(((word[0] << 8) | word[1]) * 2);
}

std::string ReadTextAt(pc::DosFile& file, std::uint32_t offset, std::uint32_t bytes) {
  SeekTo(file, offset);
  std::string text(bytes, '\0');
  pc::BlockRead(file, text.data(), bytes);
  return text;
}

}  // namespace

const Instrument& InstrumentOf(std::uint8_t number) {
  static const Instrument empty;
  return number >= 1 && number <= InstrumentSlots ? CurrentModule.instruments[number] : empty;
}

bool LoadModule() {
  OrderList.fill(0);
  for (ChannelState& channel : Channels) channel.instrument = 0;

  pc::DosFile file;
  if (!pc::OpenFile(file, ModuleFileName)) return false;
  const std::uint32_t span = ModuleLength != 0 ? ModuleLength : pc::FileSize(file);
  std::uint32_t remaining = span;

  char signature[4];
  SeekTo(file, SignatureAt);
  pc::BlockRead(file, signature, 4);
  const std::string_view sig(signature, 4);
  const ModLayout& layout = LayoutFor(sig);

  std::array<Instrument, InstrumentSlots + 1> headers{};
  std::uint64_t sampleBytes = 0;
  for (int i = 1; i <= layout.instruments; ++i) {
    Instrument& in = headers[i];
    in.length = ReadWordsAt(file, InstrumentAt(i) + SampleLengthField);
    if (in.length != 0) remaining -= in.length;
    sampleBytes += in.length;
    in.volume = ReadByteAt(file, InstrumentAt(i) + VolumeField);
    in.repeatStart = ReadWordsAt(file, InstrumentAt(i) + RepeatStartField);
    in.repeatLength = ReadWordsAt(file, InstrumentAt(i) + RepeatLengthField);
  }
  // Sample data larger than the span has no start inside it: refused before anything is kept.
  if (sampleBytes > span) {
    pc::CloseFile(file);
    return false;
  }
  // Slots the 15-instrument layout lacks are left empty, volume included.
  for (int i = 1; i <= InstrumentSlots; ++i) {
    const std::string name = std::move(CurrentModule.instruments[i].name);
    CurrentModule.instruments[i] = headers[i];
    CurrentModule.instruments[i].name = name;
  }

  const bool eight = IsEightChannelSignature(sig);
  ChannelCount = eight ? 8 : 4;
  FilePatternBytes = FilePatternBytesFor(sig);
  MixShift = eight ? 3 : 2;
  BufferMixer = StereoEnabled ? FillMixBufferStereo : FillMixBufferMono;

  SeekTo(file, remaining);
  for (int i = 1; i <= layout.instruments; ++i) {
    Instrument& in = CurrentModule.instruments[i];
    if (in.length == 0) continue;
    in.data = pc::GetMem(in.length);
    pc::BlockRead(file, pc::HostPtr(in.data), in.length);
  }

  // A span one byte short of another whole pattern still counts it. Only PatternSlots patterns
  // have a place; a span that ends inside the header holds none.
  const std::int64_t patternSpace = std::int64_t{remaining} - layout.headerBytes + 1;
  PatternCount = static_cast<std::uint8_t>(std::clamp<std::int64_t>(patternSpace / FilePatternBytes, 0, PatternSlots));

  const std::uint32_t fileRowBytes = FilePatternBytes / RowsPerPattern;
  CurrentModule.patterns.fill(pc::FarPtr{});
  for (int p = 0; p < PatternCount; ++p) {
    const pc::FarPtr block = pc::GetMem(PatternBytes);
    pc::Fill(block, PatternBytes, 0);
    CurrentModule.patterns[p] = block;
    SeekTo(file, layout.headerBytes + p * std::uint32_t{FilePatternBytes});
    std::uint8_t* rows = pc::HostPtr(block);
    for (int row = 0; row < RowsPerPattern; ++row) pc::BlockRead(file, rows + row * RowSlotBytes, fileRowBytes);
  }

  SeekTo(file, layout.orderListAt);
  pc::BlockRead(file, OrderList.data() + 1, OrderListLength);

  for (int i = 1; i <= InstrumentSlots; ++i)
    CurrentModule.instruments[i].name = i <= layout.instruments ? ReadTextAt(file, InstrumentAt(i), InstrumentNameBytes) : std::string();
  CurrentModule.title = ReadTextAt(file, 0, TitleBytes);

  SongLength = ReadByteAt(file, layout.songLengthAt);

  SongPosition = 0;
  SongRow = 0;
  pc::CloseFile(file);
  return true;
}
