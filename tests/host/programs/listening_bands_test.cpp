// What the speakers play of the intro's song, measured: the card's bytes of the same run
// (--wav) against the listening file (--audio), band by band over the whole song by FFT. The
// speakers' low end takes away what lies under 20 Hz (the card's offset stepping with every
// note) and leaves the music above 40 Hz as the card made it.
#include <gtest/gtest.h>

#include <fftw3.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "tests/host/capture_helpers.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace {

using capture_test::ScratchDir;
using testing_pc::AssetsDir;
using testing_pc::VelmorProgram;

// Energy of the sides' mean between band edges, in arbitrary units; the total from 1 Hz last.
struct Bands {
  std::vector<double> energy;
  double total = 0;
};

Bands Measure(const std::filesystem::path& file, const std::vector<double>& edges) {
  Bands b;
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << file << ": " << sf_strerror(nullptr);
  if (!f) return b;
  std::vector<double> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(f, frames.data(), info.frames);
  sf_close(f);
  const auto n = static_cast<std::size_t>(info.frames);
  std::vector<double> mono(n);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int c = 0; c < info.channels; ++c) sum += frames[i * static_cast<std::size_t>(info.channels) + c];
    mono[i] = sum / info.channels;
  }
  std::vector<fftw_complex> spectrum(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), mono.data(), spectrum.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  b.energy.assign(edges.size() - 1, 0.0);
  for (std::size_t k = 1; k <= n / 2; ++k) {
    const double hz = static_cast<double>(k) * info.samplerate / static_cast<double>(n);
    const double e = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    if (hz >= 1.0) b.total += e;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i)
      if (hz >= edges[i] && hz < edges[i + 1]) b.energy[i] += e;
  }
  return b;
}

double Db(double ratio) { return 10 * std::log10(ratio); }

class ListeningBands : public ScratchDir {};

TEST_F(ListeningBands, TheSongHoldsNoInfrasoundAndItsMusicAsTheCardPlayedIt) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  testing_pc::ProgramRun run;
  run.args = {VelmorProgram().string(), (AssetsDir() / "mirkalon.dat").string(), "--audio=" + (dir / "heard.wav").string(),
              "--wav=" + (dir / "card.wav").string()};
  run.timeout = std::chrono::seconds(60);
  const auto end = testing_pc::RunProgram(run);
  ASSERT_TRUE(end.exited(0)) << end;

  // Under 20 Hz, then octaves from 40 Hz to the resampler's pass band (8.9 kHz from the card's 22 kHz).
  const std::vector<double> edges{1, 20, 40, 80, 160, 320, 640, 1280, 2560, 5120, 8000};
  const Bands heard = Measure(dir / "heard.wav", edges);
  const Bands card = Measure(dir / "card.wav", edges);
  ASSERT_EQ(heard.energy.size(), edges.size() - 1);
  ASSERT_EQ(card.energy.size(), edges.size() - 1);
  EXPECT_LE(Db(heard.energy[0] / heard.total), -30.0);
  // The card's own bytes hold far more there: their offset steps with the notes.
  EXPECT_GT(Db(card.energy[0] / card.total), -20.0);

  // Each octave's level against the card's, relative to the 640-1280 Hz octave's (the speakers'
  // volume and the file's scale aside): flat within a decibel from 40 Hz up.
  const std::size_t reference = 6;
  ASSERT_EQ(edges[reference], 640);
  const double gain = Db(heard.energy[reference] / card.energy[reference]);
  for (std::size_t i = 2; i + 1 < edges.size(); ++i)
    EXPECT_NEAR(Db(heard.energy[i] / card.energy[i]) - gain, 0.0, 1.0) << edges[i] << "-" << edges[i + 1] << " Hz";
}

}  // namespace
