// Music on the OpenAL device (its null output mixes in real time without a sound card): the
// frame that starts the home scene with the preview sources of the whole catalogue, and loading
// a song scene with its music until the first sample of the music has played, and starting the
// music of a scene loaded a moment before.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchWorld.h"
#include "platform/audio/AudioSource.h"
#include "platform/openal/OpenAlAudioDevice.h"

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The home scene's build list on the given device, signed in.
struct World : tf::bench::BenchWorld {
  explicit World(tf::AudioDevice& audio) : BenchWorld(&audio) {
    store.SetInt("IsLoggedIn", 1);
    engine.LoadBuildList();
  }
};

std::unique_ptr<tf::OpenAlAudioDevice> OpenNullOutput(benchmark::State& state) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  std::string why;
  auto audio = tf::OpenAlAudioDevice::Open(&why);
  if (!audio) state.SkipWithError(("no OpenAL output: " + why).c_str());
  return audio;
}

// Loading the home scene and its first frame; `resident_MiB`: the memory it holds 0.3 s later.
void BM_HomeStart(benchmark::State& state) {
  auto audio = OpenNullOutput(state);
  if (!audio) return;
  long before = ResidentKiB(), grown = 0;
  {
    World w(*audio);
    for (auto _ : state) {
      state.PauseTiming();
      w.engine.LoadSceneNow(1);  // the home scene is left for a song, and comes back
      state.ResumeTiming();
      w.engine.LoadSceneNow(0);
      w.engine.Frame(1.0 / 60, {});
      state.PauseTiming();
      // What the scene holds once the device's threads are done with it.
      for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        w.engine.Frame(0.01, {});
      }
      grown = std::max(grown, ResidentKiB() - before);
      state.ResumeTiming();
    }
    state.counters["previews"] =
        static_cast<double>(w.engine.ActiveScene()->FindObjectsOfType<tf::AudioSource>().size());
  }
  state.counters["resident_MiB"] = static_cast<double>(grown) / 1024;
}
BENCHMARK(BM_HomeStart)->Unit(benchmark::kMillisecond)->Iterations(10);

// Loading song 1 and starting its music: the benchmark's time is the frame's part (the load and
// the call to play), `until_heard_ms` the time until the first sample has played.
void BM_SongLoadWithMusic(benchmark::State& state) {
  auto audio = OpenNullOutput(state);
  if (!audio) return;
  World w(*audio);
  double total = 0, longest = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.engine.LoadSceneNow(0);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    w.engine.LoadSceneNow(1);
    tf::GameObject* music = w.engine.ActiveScene()->FindAny("GameMusic");
    auto* source = music ? music->GetComponent<tf::AudioSource>() : nullptr;
    if (!source) return state.SkipWithError("song 1 has no GameMusic");
    source->Play();
    state.PauseTiming();
    // Frames go on as in the game (the device takes a decoded clip in its frame update).
    while (source->GetTime() <= 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      w.engine.Frame(0.001, {});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total += ms;
    longest = std::max(longest, ms);
    ++runs;
    state.ResumeTiming();
  }
  state.counters["until_heard_ms"] = runs ? total / runs : 0;
  state.counters["until_heard_max_ms"] = longest;
}
BENCHMARK(BM_SongLoadWithMusic)->Unit(benchmark::kMillisecond)->Iterations(10);

// Song 1 loaded and its start card shown for 0.3 s of frames, as a player reads it; the time is
// from the start (the music's Play) until its first sample has played.
void BM_SongStartAfterLoad(benchmark::State& state) {
  auto audio = OpenNullOutput(state);
  if (!audio) return;
  World w(*audio);
  for (auto _ : state) {
    w.engine.LoadSceneNow(0);
    w.engine.LoadSceneNow(1);
    tf::GameObject* music = w.engine.ActiveScene()->FindAny("GameMusic");
    auto* source = music ? music->GetComponent<tf::AudioSource>() : nullptr;
    if (!source) return state.SkipWithError("song 1 has no GameMusic");
    for (int i = 0; i < 30; ++i) {
      w.engine.Frame(0.01, {});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto start = std::chrono::steady_clock::now();
    source->Play();
    while (source->GetTime() <= 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      w.engine.Frame(0.001, {});
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_SongStartAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace
