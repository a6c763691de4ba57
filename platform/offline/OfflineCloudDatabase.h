#pragma once
#include "platform/services/CloudDatabase.h"

namespace tf {

class TimerQueue;

// The cloud database as seen without a connection: every read and write fails with a network
// error (code AuthError::NetworkRequestFailed, as the clients make it) after a short real-time
// delay through the TimerQueue, never inside the call.
class OfflineCloudDatabase final : public CloudDatabase {
 public:
  explicit OfflineCloudDatabase(TimerQueue& timers, double delayMs = 150)
      : timers_(timers), delayMs_(delayMs) {}

  Future<DataSnapshot> Get(const std::string& path,
                           const std::optional<std::string>& orderBy) override;
  Future<void> Update(const std::string& path, const std::map<std::string, Json>& c) override;
  Future<void> Set(const std::string& path, const Json& value) override;
  Future<void> Remove(const std::string& path) override;

 private:
  template <class T>
  Future<T> Fail();
  TimerQueue& timers_;
  double delayMs_;
};

}  // namespace tf
