/*
 * Silences the log's echo and hands an engine pointers to the struct's own members, so the struct
 * must outlive that engine.
 */
#include "tests/support/InMemoryServices.h"

namespace tf::test {

InMemoryServices::InMemoryServices(const std::string& deviceId) : fakes(timers, deviceId) {
  log.SetEcho(false);
}

EngineServices InMemoryServices::Services(AudioDevice* audio) {
  return {&time,       &timers,         &posted,    &store, &device,
          &fakes.auth, &fakes.database, &fakes.ads, audio,  &log};
}

}  // namespace tf::test
