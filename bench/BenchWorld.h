#pragma once
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/headless/SilentAudioDevice.h"
#include "platform/log/PlatformLog.h"
#include "platform/store/LocalStore.h"
#include "sim/fakes/FakeServices.h"

namespace tf::bench {

// The headless runner's engine over in-memory services, with the game's components and the
// built assets: the log is quiet and the device's randomness seeded, so that runs compare.
struct BenchWorld {
  // `audio`: the device the engine plays on; without one, silent audio.
  explicit BenchWorld(AudioDevice* audio = nullptr);

  GameTime time;
  TimerQueue timers{time};
  MainThreadQueue posted;
  PlatformLog log;
  DeviceServices device{"", time};
  MemoryLocalStore store;
  sim::FakeServices fakes{timers, "bench-device"};
  SilentAudioDevice silentAudio;  // used when no other device is given
  ComponentRegistry registry;
  Engine engine;
};

}  // namespace tf::bench
