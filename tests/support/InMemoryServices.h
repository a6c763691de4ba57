#pragma once
#include <string>

#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/log/PlatformLog.h"
#include "platform/store/LocalStore.h"
#include "sim/fakes/FakeServices.h"

namespace tf::test {

// The headless runner's services kept in memory, for the engines of the benchmarks and the unit
// tests: a quiet log, a device without an id file, a memory store and the service fakes.
struct InMemoryServices {
  // `deviceId`: the device the fake account service signs in.
  explicit InMemoryServices(const std::string& deviceId);

  // What an engine is made with, playing on `audio`.
  EngineServices Services(AudioDevice* audio);

  GameTime time;
  TimerQueue timers{time};
  MainThreadQueue posted;
  PlatformLog log;
  DeviceServices device{"", time};
  MemoryLocalStore store;
  sim::FakeServices fakes;
};

}  // namespace tf::test
