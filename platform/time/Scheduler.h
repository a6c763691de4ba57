#pragma once
#include <functional>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "platform/task/Routine.h"
#include "platform/task/Task.h"
#include "platform/time/GameTime.h"

namespace tf {

class Component;

// The scene's delayed calls, step routines and waiting tasks. Delays count game time. Every
// entry belongs to a component; destroying the component or the scene drops its entries and
// coroutine frames, so nothing runs into an object that is gone.
class Scheduler {
 public:
  explicit Scheduler(const GameTime& time) : time_(time) {}
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void Invoke(Component* owner, std::function<void()> fn, double delaySeconds);
  void StartRoutine(Component* owner, Routine routine);
  void StartTask(Component* owner, Task<void> task);
  void ResumeAfter(Routine::Handle h, double seconds);

  // Runs the calls and routine steps that are due at the current game time.
  void RunDue();
  void DropOwner(const Component* owner);
  // Drops everything (the scene is being unloaded).
  void Clear();
  // Frees the frames of routines and tasks that have run to their end.
  void CollectFinished();
  size_t PendingCount() const { return due_.size(); }

 private:
  struct Entry {
    const Component* owner;
    std::function<void()> fn;
  };
  struct OwnedRoutine {
    const Component* owner;
    Routine::Handle handle;
  };
  struct OwnedTask {
    const Component* owner;
    Task<void> task;
  };
  const Component* OwnerOf(Routine::Handle h) const;

  const GameTime& time_;
  long long seq_ = 0;
  std::map<std::pair<double, long long>, Entry> due_;
  std::list<OwnedRoutine> routines_;
  std::list<OwnedTask> tasks_;
};

}  // namespace tf
