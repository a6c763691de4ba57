#include "bench/BenchWorld.h"

#include "Scripts/GameComponents.h"

namespace tf::bench {

BenchWorld::BenchWorld(AudioDevice* audio)
    : engine{registry,
             TILEFALL_ASSETS_DIR,
             {&time, &timers, &posted, &store, &device, &fakes.auth, &fakes.database, &fakes.ads,
              audio ? audio : &silentAudio, &log}} {
  log.SetEcho(false);
  device.Seed(1);
  RegisterGameComponents(registry);
}

}  // namespace tf::bench
