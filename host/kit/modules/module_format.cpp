// Signatures of the formats velmor names instead of loading.
#include "host/kit/modules/module_format.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "player/mod_layout.hpp"

namespace host::velmor {

namespace {

struct Signature {
  std::size_t at;
  std::string_view bytes;
  std::string_view what;
  std::string_view container = {};  // the bytes the file must begin with too
};

// Formats with a signature of their own at a fixed place.
constexpr std::string_view kAudioHint = "velmor plays MOD files";
constexpr Signature kSignatures[] = {
    {0, "Extended Module: ", "an XM module"},
    {0, "IMPM", "an IT module"},
    {44, "SCRM", "an S3M module"},
    {0, "MTM", "an MTM module"},
    {0, "MMD0", "a MED module"},
    {0, "MMD1", "a MED module"},
    {0, "MMD2", "a MED module"},
    {0, "MMD3", "a MED module"},
    {0, {"MED\x04", 4}, "a MED module"},
    {0, "OKTASONG", "an Oktalyzer module"},
    {0, "DBM0", "a DigiBooster Pro module"},
    {0, "DIGI Booster module", "a DigiBooster module"},
    {0, "MAS_UTrack_V00", "an ULT module"},
    {0, {"FAR\xFE", 4}, "a Farandole module"},
    {0, {"PSM\xFE", 4}, "a PSM module"},
    {0, "PSM ", "a PSM module"},
    {0, "DDMF", "a DMF module"},
    {0, "MT20", "a MadTracker module"},
    {0, "ziRCONia", "an MMCMP-packed module"},
    {0, "PP20", "a PowerPacker-packed file"},
    {0, "MThd", "a MIDI file"},
    {8, "WAVE", "a WAV file", "RIFF"},
    {8, "AM  ", "an AMF module", "RIFF"},
    {8, "AMFF", "an AMF module", "RIFF"},
    {8, "DSMF", "a DSM module", "RIFF"},
    {8, "AIFF", "an AIFF file", "FORM"},
    {8, "8SVX", "an 8SVX sample", "FORM"},
    {0, "RIFF", "a RIFF file"},
    {0, "FORM", "an IFF file"},
    {0, "fLaC", "a FLAC file"},
    {0, "OggS", "an Ogg file"},
    {0, "ID3", "an MP3 file"},
    {0, "\x89PNG", "a PNG picture"},
    {0, "GIF8", "a GIF picture"},
    {0, "\xFF\xD8\xFF", "a JPEG picture"},
    {0, "PK\x03\x04", "a ZIP archive"},
    {0, "\x1F\x8B", "a gzip-compressed file"},
    {0,
     "\xFD"
     "7zXZ",
     "an xz-compressed file"},
    {0, "7z\xBC\xAF", "a 7z archive"},
    {0, "Rar!", "a RAR archive"},
    {2, "-lh", "an LHA archive"},
    {0,
     "\x7F"
     "ELF",
     "a program"},
    {0, "%PDF", "a PDF document"},
};

bool Has(std::span<const std::uint8_t> head, std::size_t at, std::string_view bytes) {
  return head.size() >= at + bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool Digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// A signature of a MOD kind other than the four- and eight-channel ones velmor reads.
std::optional<ForeignFormat> OtherMod(std::span<const std::uint8_t> head) {
  if (head.size() < SignatureEnd) return std::nullopt;
  const std::string_view sig(reinterpret_cast<const char*>(head.data() + SignatureAt), 4);
  const std::string hint = "velmor plays 4- and 8-channel MOD files (M.K., FLT4, 8CHN)";
  auto channels = [&](int n) { return ForeignFormat{"a " + std::to_string(n) + "-channel MOD module", hint}; };
  if (IsPlayerSignature(sig)) return std::nullopt;
  if (sig == "M!K!" || sig == "M&K!" || sig == "N.T.")
    return ForeignFormat{"a MOD module of more than 64 patterns (" + std::string(sig) + ")", hint};
  const std::uint8_t* s = head.data() + SignatureAt;
  if (Digit(s[0]) && sig.substr(1) == "CHN") return channels(s[0] - '0');
  if (Digit(s[0]) && Digit(s[1]) && sig.substr(2) == "CH") return channels((s[0] - '0') * 10 + s[1] - '0');
  if (sig == "FLT8" || sig == "CD81" || sig == "OKTA" || sig == "OCTA")
    return ForeignFormat{"an 8-channel MOD module of the " + std::string(sig) + " kind", hint};
  if (sig.substr(0, 3) == "TDZ" && Digit(s[3])) return channels(s[3] - '0');
  return std::nullopt;
}

// Composer 669's two letters are weak: the counts after the song's message must fit too.
bool Is669(std::span<const std::uint8_t> head) {
  return (Has(head, 0, "if") || Has(head, 0, "JN")) && head.size() >= 0x71 && head[0x6E] <= 64 && head[0x6F] <= 128 &&
         head[0x70] < 128;
}

// Text: no byte a text file lacks, and at least one line's end. A module's header always holds
// zero bytes or other control codes among its numbers.
bool IsText(std::span<const std::uint8_t> head) {
  if (head.empty()) return false;
  bool lineEnd = false;
  for (std::uint8_t c : head) {
    if (c == '\n')
      lineEnd = true;
    else if ((c < 0x20 && c != '\t' && c != '\r' && c != '\f') || c == 0x7F)
      return false;
  }
  return lineEnd;
}

}  // namespace

std::optional<ForeignFormat> RecogniseForeignFormat(std::span<const std::uint8_t> head) {
  head = head.first(std::min(head.size(), kFormatHeadBytes));
  // A signature velmor reads wins over any look-alike at the start (a title such as "MTM song").
  if (head.size() >= SignatureEnd &&
      IsPlayerSignature(std::string_view(reinterpret_cast<const char*>(head.data() + SignatureAt), 4)))
    return std::nullopt;
  for (const Signature& s : kSignatures)
    if (Has(head, s.at, s.bytes) && Has(head, 0, s.container))
      return ForeignFormat{std::string(s.what), std::string(kAudioHint)};
  if (Is669(head)) return ForeignFormat{"a 669 module", std::string(kAudioHint)};
  if (auto mod = OtherMod(head)) return mod;
  if (IsText(head)) return ForeignFormat{"a text file", std::string(kAudioHint)};
  return std::nullopt;
}

std::string ForeignFormatLine(const ForeignFormat& format) { return "this is " + format.what + "; " + format.hint; }

}  // namespace host::velmor
