#pragma once
#include <optional>

#include "platform/services/CloudDatabase.h"
#include "platform/time/TimerQueue.h"

namespace tf::sim {

// In-memory JSON tree. A write takes effect when it completes, as on a server that receives it
// late; a scenario sets the delay, a failure code, or that nothing answers.
class FakeCloudDatabase final : public CloudDatabase {
 public:
  explicit FakeCloudDatabase(TimerQueue& timers) : timers_(timers) {}

  Future<DataSnapshot> Get(const std::string& path,
                           const std::optional<std::string>& orderBy) override;
  Future<void> Update(const std::string& path, const std::map<std::string, Json>& c) override;
  Future<void> Set(const std::string& path, const Json& value) override;
  Future<void> Remove(const std::string& path) override;

  void SetDelayMs(double ms) { delayMs_ = ms; }
  void SetFailure(std::optional<int> code) { failCode_ = code; }
  void SetHang(bool hang) { hang_ = hang; }
  // The stored value at a path (null when absent), and direct writes for test set-up (null
  // removes the node, as it does on the server).
  Json ValueAt(const std::string& path) const;
  void Put(const std::string& path, const Json& value);
  int Writes() const { return writes_; }

 private:
  template <class T>
  Future<T> Answer(std::function<Result<T>()> outcome);
  Json* Node(const std::string& path, bool create);
  void Erase(const std::string& path);
  TimerQueue& timers_;
  Json root_ = Json::object();
  double delayMs_ = 0;
  std::optional<int> failCode_;
  bool hang_ = false;
  int writes_ = 0;
};

}  // namespace tf::sim
