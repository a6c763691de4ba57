#pragma once
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/task/Future.h"
#include "platform/time/GameTime.h"

namespace tf {

// Real-time timers of the application (not of a scene): race timers and the simulated latency
// of the fake services. Run in the frame's "due real-time timers" step.
class TimerQueue {
 public:
  explicit TimerQueue(const GameTime& time) : time_(time) {}

  void After(double ms, std::function<void()> fn) {
    queue_.emplace(std::make_pair(time_.RealTimeMs() + ms, ++seq_), std::move(fn));
  }
  Future<void> Delay(double ms) {
    Promise<void> p;
    After(ms, [p] { p.Resolve(); });
    return p.GetFuture();
  }
  void RunDue() {
    // Timers added while these run wait for the next frame.
    std::vector<std::function<void()>> due;
    auto end = queue_.upper_bound({time_.RealTimeMs() + 1e-6, seq_ + 1});
    for (auto it = queue_.begin(); it != end; ++it) due.push_back(std::move(it->second));
    queue_.erase(queue_.begin(), end);
    for (auto& fn : due) fn();
  }
  bool Empty() const { return queue_.empty(); }

 private:
  const GameTime& time_;
  long long seq_ = 0;
  std::map<std::pair<double, long long>, std::function<void()>> queue_;
};

}  // namespace tf
