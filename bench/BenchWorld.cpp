/*
 * Sets up the benchmarks' engine, then seeds the device and fills the registry already passed to
 * it.
 */
#include "bench/BenchWorld.h"

#include "Scripts/GameComponents.h"

namespace tf::bench {

BenchWorld::BenchWorld(AudioDevice* audio)
    : InMemoryServices("bench-device"),
      engine{registry, TILEFALL_ASSETS_DIR, Services(audio ? audio : &silentAudio)} {
  device.Seed(1);
  RegisterGameComponents(registry);
}

}  // namespace tf::bench
