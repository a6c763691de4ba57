// Checks that the music matches the tiles: aubio finds the note onsets in every rendered song,
// and each tile's judgement moment must lie near one (10 ms on average, 30 ms at worst).
// Usage: tilefall-onset-check ASSETS_DIR   (reads ASSETS_DIR/songs/catalogue.json)
#include <aubio/aubio.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Json.h"

namespace {

// Both limits are in seconds and inclusive: a song whose mean is exactly 10 ms still passes.
constexpr double kMeanLimit = 0.010, kWorstLimit = 0.030;
// A tile's height over the line divided by its speed is the moment it is due: at y 5.55 it is 8
// units above -2.45 and arrives after 8 / 8 = 1 s. Both values must match the ones the scenes are
// built with, or the tiles all shift against the music.
constexpr float kPerfectLine = -2.45f, kFallSpeed = 8;

// Averages the channels into one. The result is empty when the file cannot be opened, and `rate`
// is then left as the caller set it.
std::vector<float> ReadMono(const std::string& path, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  // libsndfile interleaves the channels and sf_readf_float counts frames, not single samples, so
  // the buffer needs frames times channels.
  std::vector<float> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  std::vector<float> mono(static_cast<size_t>(info.frames));
  for (size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (int c = 0; c < info.channels; ++c)
      sum += frames[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
    mono[i] = sum / static_cast<float>(info.channels);
  }
  rate = info.samplerate;
  return mono;
}

// Feeds the samples to one detector from front to back, so the times come out ascending, as the
// binary search in main needs.
std::vector<double> Onsets(const std::vector<float>& mono, int rate) {
  const uint_t hop = 128, window = 512;
  aubio_onset_t* onset = new_aubio_onset("hfc", window, hop, static_cast<uint_t>(rate));
  aubio_onset_set_threshold(onset, 0.1f);
  // Onsets less than 30 ms apart are reported as one, so two tiles that close may be measured
  // against the same onset.
  aubio_onset_set_minioi_ms(onset, 30);
  aubio_onset_set_silence(onset, -60);
  fvec_t* in = new_fvec(hop);
  fvec_t* out = new_fvec(1);
  std::vector<double> found;
  // Each step is 128 samples, about 2.9 ms at 44100 Hz. A shorter remainder at the end is not
  // analysed.
  for (size_t at = 0; at + hop <= mono.size(); at += hop) {
    std::copy(mono.begin() + static_cast<std::ptrdiff_t>(at),
              mono.begin() + static_cast<std::ptrdiff_t>(at + hop), in->data);
    aubio_onset_do(onset, in, out);
    // A nonzero output only flags an onset; its time in seconds comes from the detector, not from
    // `at`.
    if (out->data[0] != 0) found.push_back(aubio_onset_get_last_s(onset));
  }
  del_fvec(in);
  del_fvec(out);
  del_aubio_onset(onset);
  return found;
}

// Judgement moments of the scene's tiles: where each crosses the perfect line.
std::vector<double> TileTimes(const tf::Json& scene) {
  std::vector<double> times;
  for (const auto& o : scene.at("objects"))
    if (o.value("name", std::string()) == "Tiles")
      for (const auto& tile : o.at("children"))
        times.push_back((tile.at("position")[1].get<double>() - kPerfectLine) / kFallSpeed);
  // The scene's order need not be the order of time. Sorted, the earliest of equally bad tiles is
  // the one reported.
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tilefall-onset-check ASSETS_DIR\n");
    return 2;
  }
  const std::string assets = argv[1];
  std::ifstream in(assets + "/songs/catalogue.json");
  if (!in) {
    std::fprintf(stderr, "%s/songs/catalogue.json cannot be read\n", assets.c_str());
    return 1;
  }
  const tf::Json catalogue = tf::Json::parse(in);
  int checked = 0, failed = 0;
  std::printf("%-28s %6s %9s %9s %9s\n", "song", "tiles", "mean ms", "max ms", "at s");
  for (const auto& song : catalogue.at("songs")) {
    const std::string name = song.at("source").get<std::string>();
    std::ifstream sceneFile(assets + "/scenes/" + song.at("scene").get<std::string>());
    int rate = 0;
    const std::vector<float> mono =
        ReadMono(assets + "/" + song.at("music").get<std::string>(), rate);
    // An empty `mono` stands for both an unopened file and one without frames. Such a song counts
    // as failed but not as checked.
    if (!sceneFile || mono.empty()) {
      std::printf("%-28s scene or music missing\n", name.c_str());
      ++failed;
      continue;
    }
    const std::vector<double> tiles = TileTimes(tf::Json::parse(sceneFile));
    const std::vector<double> onsets = Onsets(mono, rate);
    double sum = 0, worst = 0, worstAt = 0;
    // The comparison runs from tiles to onsets only, so an onset without a tile costs nothing.
    for (double t : tiles) {
      // The nearest onset is either the first one not before t or the one just ahead of it. With
      // onsets at 1.0 and 1.5 and a tile at 1.008, the first distance is 0.492 and the second
      // brings d down to 0.008.
      auto it = std::lower_bound(onsets.begin(), onsets.end(), t);
      // Stays this large when no onset was found, which breaks both limits.
      double d = 1e9;
      if (it != onsets.end()) d = *it - t;
      if (it != onsets.begin()) d = std::min(d, t - *(it - 1));
      sum += d;
      if (d > worst) worst = d, worstAt = t;
    }
    const double mean = tiles.empty() ? 0 : sum / static_cast<double>(tiles.size());
    // A song without tiles has a mean of 0, so it must be refused by its own condition.
    const bool ok = !tiles.empty() && mean <= kMeanLimit && worst <= kWorstLimit;
    std::printf("%-28s %6zu %9.2f %9.2f %9.3f %s\n", name.c_str(), tiles.size(), mean * 1000,
                worst * 1000, worstAt, ok ? "" : "FAILED");
    ++checked;
    failed += !ok;
  }
  aubio_cleanup();
  std::printf("%d songs checked, %d beyond %.0f ms on average or %.0f ms for a tile\n", checked,
              failed, kMeanLimit * 1000, kWorstLimit * 1000);
  // An empty catalogue is a failure too, or a check that looked at nothing would pass.
  return failed == 0 && checked > 0 ? 0 : 1;
}
