// Real modules from a Debian package of game music: each loads and plays 2000 rows, mixed at each
// of the mixing rates in turn, mono and stereo, without stopping the program. Under the address and
// undefined-behaviour sanitizers this is the check that no module reads outside its data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "player/mod_layout.hpp"
#include "tests/player/player_fixture.hpp"

namespace {

constexpr const char* CorpusPackage = "tecnoballz-data";
constexpr const char* CorpusDirectory = "/usr/share/games/tecnoballz/musics";
constexpr int RowsPlayed = 2000;

struct Rate {
  std::uint16_t mixRate, pitchShift;
};
constexpr Rate Rates[] = {{8000, 1}, {10000, 5}, {13333, 10}, {16666, 14}, {22222, 19}};

std::vector<std::filesystem::path> CorpusModules() {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDirectory, ec)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && ext == ".mod") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool HasModSignature(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  char signature[4] = {};
  file.seekg(SignatureAt);
  file.read(signature, 4);
  return IsPlayerSignature(std::string_view(signature, 4));
}

TEST(Corpus, EveryModuleLoadsAndPlays2000Rows) {
  const auto modules = CorpusModules();
  if (modules.empty())
    GTEST_SKIP() << "no modules in " << CorpusDirectory << ": install the Debian package " << CorpusPackage;
  int index = 0;
  for (const auto& path : modules) {
    SCOPED_TRACE(path.filename().string());
    const Rate rate = Rates[index % std::size(Rates)];
    const bool stereo = index % 2 == 1;
    ++index;
    pc::MachineConfig config;
    config.dosDirectory = path.parent_path();
    testing_pc::FreshMachine m(config);
    bool loaded = false;
    std::size_t soundingBytes = 0;
    const int code = m.run([&] {
      AllocatePlayerBuffers();
      StereoEnabled = stereo;
      MixRate = rate.mixRate;
      PitchShift = rate.pitchShift;
      ModuleFileName = path.filename().string();
      loaded = LoadModule();
      if (!loaded) return;
      StartSongTiming();
      AdvanceRow();
      UpdateChannels();
      const std::uint8_t silence = MixShift == 3 ? 0x10 : 0x20;
      for (int row = 0; row < RowsPlayed; ++row) {
        BufferMixer();
        const std::uint32_t bytes = std::min<std::uint32_t>(SamplesPerBuffer, MixBufferFrames) * (stereo ? 2 : 1);
        const std::uint8_t* out = pc::HostPtr(BufferToggle ? MixBufferA : MixBufferB);
        soundingBytes +=
            static_cast<std::size_t>(std::count_if(out, out + bytes, [&](std::uint8_t b) { return b != silence; }));
        BufferToggle = !BufferToggle;
        AdvanceRow();
        UpdateChannels();
        ASSERT_GE(SongRow, 1);
        ASSERT_LE(SongRow, 64);
        ASSERT_LE(SongPosition, 255) << "only a position jump leaves it outside the song, until the next row";
        ASSERT_GE(SamplesPerBuffer, 40);
        ASSERT_LE(SamplesPerBuffer, 4000);
      }
    });
    EXPECT_EQ(code, 0) << "the program stopped";
    // The package also ships a FastTracker module under a .mod name. Read as a 15-instrument
    // module it promises more sample data than it holds and is refused; it has no MOD sound.
    if (HasModSignature(path)) {
      EXPECT_TRUE(loaded);
      EXPECT_GT(soundingBytes, 0u) << "nothing sounded";
    }
  }
}

}  // namespace
