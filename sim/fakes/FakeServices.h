#pragma once
#include <string>
#include <vector>

#include "sim/fakes/FakeAdService.h"
#include "sim/fakes/FakeAuthService.h"
#include "sim/fakes/FakeCloudDatabase.h"

namespace tf::sim {

// The three fakes together, and the scenario language's `service ...` controls for them.
struct FakeServices {
  FakeServices(TimerQueue& timers, const std::string& deviceId)
      : auth(timers, deviceId), database(timers), ads(timers) {}
  FakeAuthService auth;
  FakeCloudDatabase database;
  FakeAdService ads;

  // `args` are the words after "service"; returns an error text for a malformed control.
  std::string Control(const std::vector<std::string>& args, const std::string& rest);
};

}  // namespace tf::sim
