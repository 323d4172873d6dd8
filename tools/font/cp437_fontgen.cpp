// cp437_fontgen: writes the C++ source of the PC's two code page 437 fonts.
//
//   cp437_fontgen --font8x8 FILE.txt --psf A.psf.gz [--psf B.psf.gz ...] --out FILE.cpp
//
// The 8x8 font is read from our own drawing (rows of '#' and '.', see platform/fonts/font8x8.txt).
// The 8x16 font is looked up glyph by glyph in 8x16 PSF console fonts through their Unicode
// tables: each code page 437 code is turned into its Unicode code point and taken from the first
// font that has a glyph for it. Only the first code point listed for a glyph counts: the Linux
// console fonts also list stand-ins (a double box line drawn as a single one, an arrow for a
// triangle) after the glyph's own code point, and those would put the wrong shape in the table.
// Exits with status 1 and a message naming the problem if any glyph is missing or malformed.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Glyph8 = std::array<std::uint8_t, 8>;
using Glyph16 = std::array<std::uint8_t, 16>;

// Unicode for each code page 437 code; 0 means "blank, no lookup". 1..31 and 127 are the
// PC's graphic symbols, as the video hardware shows them, not control characters.
constexpr std::array<char32_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221F, 0x2194, 0x25B2, 0x25BC, 0x0000, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x0000,
};

// Second choices where a console font lacks the pointer shape: the plain triangles look alike.
const std::map<char32_t, char32_t> kSecondChoice = {
    {0x25BA, 0x25B6},  // ► -> ▶
    {0x25C4, 0x25C0},  // ◄ -> ◀
};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

// ---- the drawn 8x8 font ----

// Blocks of ": c0 c1 ..." (hex codes) followed by eight rows holding one 8-character group per
// code; lines starting with // are comments.
std::array<Glyph8, 256> ReadDrawnFont(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path + ": cannot open");
  std::array<Glyph8, 256> font{};
  std::array<bool, 256> seen{};
  std::vector<int> codes;
  int row = 8;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    const std::string where = path + ":" + std::to_string(lineNo) + ": ";
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (fields.empty() || fields[0].rfind("//", 0) == 0) {
      if (row != 8) Fail(where + "block ends after " + std::to_string(row) + " rows, 8 needed");
      continue;
    }
    if (fields[0] == ":") {
      if (row != 8) Fail(where + "new block before the previous one has 8 rows");
      codes.clear();
      for (std::size_t i = 1; i < fields.size(); ++i) {
        std::size_t used = 0;
        int code = -1;
        try {
          code = std::stoi(fields[i], &used, 16);
        } catch (const std::exception&) {
        }
        if (used != fields[i].size() || code < 0 || code > 255) Fail(where + "bad code '" + fields[i] + "'");
        if (seen[code]) Fail(where + "code " + Hex(code, 2) + " drawn twice");
        seen[code] = true;
        codes.push_back(code);
      }
      row = 0;
      continue;
    }
    if (row == 8) Fail(where + "glyph rows outside a block (a ': codes' line must come first)");
    if (fields.size() != codes.size()) Fail(where + "expected " + std::to_string(codes.size()) + " glyph rows");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].size() != 8) Fail(where + "glyph row '" + fields[i] + "' is not 8 wide");
      std::uint8_t bits = 0;
      for (int x = 0; x < 8; ++x) {
        const char p = fields[i][x];
        if (p != '#' && p != '.') Fail(where + "only '#' and '.' may draw a glyph");
        if (p == '#') bits |= 0x80 >> x;
      }
      font[codes[i]][row] = bits;
    }
    ++row;
  }
  if (row != 8) Fail(path + ": last block has " + std::to_string(row) + " rows, 8 needed");
  for (int c = 0; c < 256; ++c)
    if (!seen[c]) Fail(path + ": code " + Hex(c, 2) + " is not drawn");
  return font;
}

// ---- PSF console fonts ----

struct ConsoleFont {
  std::string path;
  std::vector<Glyph16> glyphs;
  std::map<char32_t, std::size_t> glyphFor;  // each glyph's own code point only
};

std::vector<std::uint8_t> ReadGzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) Fail(path + ": cannot open");
  std::vector<std::uint8_t> data;
  std::uint8_t buf[16384];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  const bool bad = n < 0;
  gzclose(f);
  if (bad) Fail(path + ": not readable as gzip data");
  return data;
}

class Reader {
 public:
  Reader(const std::vector<std::uint8_t>& d, const std::string& path) : d_(d), path_(path) {}
  std::uint8_t u8() {
    need(1);
    return d_[p_++];
  }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  void seek(std::size_t p) { p_ = p; }
  std::size_t pos() const { return p_; }
  bool atEnd() const { return p_ >= d_.size(); }
  void need(std::size_t n) const {
    if (p_ + n > d_.size()) Fail(path_ + ": file ends early");
  }

 private:
  const std::vector<std::uint8_t>& d_;
  const std::string& path_;
  std::size_t p_ = 0;
};

char32_t NextUtf8(Reader& r, std::uint8_t lead, const std::string& path) {
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0x80 && extra == 0) Fail(path + ": bad UTF-8 in the Unicode table");
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (; extra > 0; --extra) cp = (cp << 6) | (r.u8() & 0x3F);
  return cp;
}

ConsoleFont ReadConsoleFont(const std::string& path) {
  const std::vector<std::uint8_t> data = ReadGzip(path);
  Reader r(data, path);
  ConsoleFont font{path, {}, {}};
  std::size_t count = 0;
  std::uint32_t height = 0, width = 8, bytesPerGlyph = 0;
  bool psf2 = false;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    r.seek(2);
    const std::uint8_t mode = r.u8();
    height = r.u8();
    bytesPerGlyph = height;
    count = (mode & 0x01) ? 512 : 256;
    if (!(mode & 0x02)) Fail(path + ": has no Unicode table");
  } else if (data.size() >= 32 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86) {
    psf2 = true;
    r.seek(8);
    const std::uint32_t headerSize = r.u32();
    const std::uint32_t flags = r.u32();
    count = r.u32();
    bytesPerGlyph = r.u32();
    height = r.u32();
    width = r.u32();
    if (!(flags & 1)) Fail(path + ": has no Unicode table");
    r.seek(headerSize);
  } else {
    Fail(path + ": not a PSF console font");
  }
  if (width != 8 || height != 16 || bytesPerGlyph != 16)
    Fail(path + ": glyphs are " + std::to_string(width) + "x" + std::to_string(height) + ", 8x16 needed");
  for (std::size_t i = 0; i < count; ++i) {
    Glyph16 g{};
    for (auto& b : g) b = r.u8();
    font.glyphs.push_back(g);
  }
  for (std::size_t i = 0; i < count; ++i) {
    bool first = true, inSequence = false;
    for (;;) {
      char32_t cp;
      if (psf2) {
        const std::uint8_t b = r.u8();
        if (b == 0xFF) break;
        if (b == 0xFE) {
          inSequence = true;
          continue;
        }
        cp = NextUtf8(r, b, path);
      } else {
        const std::uint16_t u = r.u16();
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) {
          inSequence = true;
          continue;
        }
        cp = u;
      }
      if (first && !inSequence) font.glyphFor.emplace(cp, i);
      first = false;
    }
  }
  return font;
}

std::optional<Glyph16> Lookup(const std::vector<ConsoleFont>& fonts, char32_t cp) {
  for (const ConsoleFont& f : fonts) {
    auto it = f.glyphFor.find(cp);
    if (it != f.glyphFor.end()) return f.glyphs[it->second];
  }
  return std::nullopt;
}

std::array<Glyph16, 256> BuildFont8x16(const std::vector<ConsoleFont>& fonts) {
  std::array<Glyph16, 256> out{};
  std::string missing;
  for (int c = 0; c < 256; ++c) {
    const char32_t cp = kCp437[c];
    if (cp == 0) continue;  // 0, 32 and 255 stay blank
    std::optional<Glyph16> g = Lookup(fonts, cp);
    if (!g) {
      auto alt = kSecondChoice.find(cp);
      if (alt != kSecondChoice.end()) g = Lookup(fonts, alt->second);
    }
    bool empty = true;
    if (g)
      for (auto b : *g) empty = empty && b == 0;
    if (!g || empty)
      missing += " " + Hex(c, 2) + "(U+" + Hex(cp, 4) + ")";
    else
      out[c] = *g;
  }
  if (!missing.empty()) Fail("the console fonts have no glyph for code page 437 codes" + missing);
  return out;
}

void Check8x8(const std::array<Glyph8, 256>& font) {
  for (int c = 0; c < 256; ++c) {
    bool empty = true;
    for (auto b : font[c]) empty = empty && b == 0;
    if (kCp437[c] == 0 && !empty) Fail("8x8 glyph " + Hex(c, 2) + " must be blank");
    if (kCp437[c] != 0 && empty) Fail("8x8 glyph " + Hex(c, 2) + " is blank");
  }
}

template <std::size_t N>
void WriteTable(std::ostream& out, const char* name, const std::array<std::array<std::uint8_t, N>, 256>& font) {
  out << "const std::uint8_t " << name << "[256 * " << N << "] = {\n";
  for (int c = 0; c < 256; ++c) {
    out << "   ";
    for (auto b : font[c]) out << " 0x" << Hex(b, 2) << ",";
    out << "  // " << Hex(c, 2) << "\n";
  }
  out << "};\n";
}

void Write(const std::string& path, const std::array<Glyph8, 256>& f8, const std::array<Glyph16, 256>& f16,
           const std::string& sources) {
  std::ostringstream out;
  out << "// Generated by cp437_fontgen; do not edit. Code page 437 fonts of the emulated PC.\n"
         "// Font8x8: drawn for this project (platform/fonts/font8x8.txt).\n"
         "// Font8x16: taken glyph by glyph from"
      << sources
      << ",\n"
         "// which hold Terminus Font, Copyright (c) 2010 Dimitar Toshkov Zhekov, licensed under the\n"
         "// SIL Open Font License 1.1 (see platform/fonts/NOTICE.md).\n"
         "#include \"platform/fonts/cp437_fonts.hpp\"\n\nnamespace pc::fonts {\n\n";
  WriteTable(out, "Font8x8", f8);
  out << "\n";
  WriteTable(out, "Font8x16", f16);
  out << "\n}  // namespace pc::fonts\n";
  std::ofstream file(path, std::ios::binary);
  file << out.str();
  if (!file) Fail(path + ": cannot write");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string drawn, outPath, sources;
    std::vector<std::string> psfs;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (i + 1 >= argc) Fail("option " + a + " needs a value");
      const std::string v = argv[++i];
      if (a == "--font8x8")
        drawn = v;
      else if (a == "--psf")
        psfs.push_back(v);
      else if (a == "--out")
        outPath = v;
      else
        Fail("unknown option " + a);
    }
    if (drawn.empty() || psfs.empty() || outPath.empty())
      Fail("usage: cp437_fontgen --font8x8 FILE.txt --psf FONT.psf.gz [--psf ...] --out FILE.cpp");
    const std::array<Glyph8, 256> f8 = ReadDrawnFont(drawn);
    Check8x8(f8);
    std::vector<ConsoleFont> fonts;
    for (const std::string& p : psfs) {
      fonts.push_back(ReadConsoleFont(p));
      sources += (sources.empty() ? "\n//   " : ",\n//   ") + p.substr(p.find_last_of('/') + 1);
    }
    Write(outPath, f8, BuildFont8x16(fonts), sources);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cp437_fontgen: %s\n", e.what());
    return 1;
  }
}
