#pragma once
#include "platform/engine/Engine.h"
#include "platform/headless/SilentAudioDevice.h"
#include "tests/support/InMemoryServices.h"

namespace tf::bench {

// The headless runner's engine over in-memory services, with the game's components and the
// built assets: the log is quiet and the device's randomness seeded, so that runs compare.
struct BenchWorld : test::InMemoryServices {
  // `audio`: the device the engine plays on; without one, silent audio.
  explicit BenchWorld(AudioDevice* audio = nullptr);

  SilentAudioDevice silentAudio;  // used when no other device is given
  ComponentRegistry registry;
  Engine engine;
};

}  // namespace tf::bench
