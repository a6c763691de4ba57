// Scene files: any document is either a scene or one SceneError, never a crash, against the
// game's real component registry.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Scripts/GameComponents.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/headless/SilentAudioDevice.h"
#include "platform/log/PlatformLog.h"
#include "platform/scene/SceneLoader.h"
#include "platform/store/LocalStore.h"
#include "sim/fakes/FakeServices.h"

// Loads the input, parsed as JSON, into an engine built anew on each run, so no clock, timer or
// store state passes from one input to the next. Just the registry is shared, filled on the first
// run. A SceneError is an accepted refusal; another exception would leave the function and stop
// the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tf::ComponentRegistry registry = [] {
    tf::ComponentRegistry r;
    tf::RegisterGameComponents(r);
    return r;
  }();
  tf::Json document = tf::Json::parse(data, data + size, nullptr, false);
  if (document.is_discarded()) return 0;
  // The order of these locals counts: later ones take references or pointers to earlier ones, so
  // the engine has to go first.
  tf::GameTime time;
  tf::TimerQueue timers(time);
  tf::MainThreadQueue posted;
  tf::PlatformLog log;
  log.SetEcho(false);
  tf::DeviceServices device("", time);
  tf::MemoryLocalStore store;
  tf::sim::FakeServices fakes(timers, "fuzz-device");
  tf::SilentAudioDevice audio;
  tf::Engine engine(registry, "",
                    {&time, &timers, &posted, &store, &device, &fakes.auth, &fakes.database,
                     &fakes.ads, &audio, &log});
  try {
    auto scene = tf::SceneLoader::LoadJson(engine, registry, 1, "fuzz.json", document);
  } catch (const tf::SceneError&) {
  }
  return 0;
}
