/*
 * Keeps delayed calls in a map sorted by due game time, then by order of scheduling, with
 * coroutine frames in lists beside it. A routine's wait becomes one more delayed call that resumes
 * its handle, so RunDue drives calls and routine steps in a single order. Tasks are only started
 * and owned here; what they await resumes them.
 */
#include "platform/time/Scheduler.h"

#include <algorithm>

namespace tf {

void WaitForSeconds::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->ResumeAfter(h, seconds);
}

Scheduler::~Scheduler() {
  Clear();
}

void Scheduler::Clear() {
  // The queued functions hold bare routine handles, so they go before the frames are destroyed.
  due_.clear();
  tasks_.clear();
  for (auto& r : routines_) r.handle.destroy();
  routines_.clear();
}

void Scheduler::Invoke(Component* owner, std::function<void()> fn, double delaySeconds) {
  due_.emplace(std::make_pair(time_.Time() + delaySeconds, ++seq_), Entry{owner, std::move(fn)});
}

void Scheduler::StartRoutine(Component* owner, Routine routine) {
  auto h = routine.Release();
  h.promise().scheduler = this;
  // Listed before the first resume: the routine may reach a wait at once, and ResumeAfter finds
  // its owner through this list.
  routines_.push_back({owner, h});
  h.resume();
}

void Scheduler::StartTask(Component* owner, Task<void> task) {
  tasks_.push_back({owner, std::move(task)});
  tasks_.back().task.Start();
}

const Component* Scheduler::OwnerOf(Routine::Handle h) const {
  for (auto& r : routines_)
    if (r.handle == h) return r.owner;
  return nullptr;
}

void Scheduler::ResumeAfter(Routine::Handle h, double seconds) {
  const Component* owner = OwnerOf(h);
  due_.emplace(std::make_pair(time_.Time() + seconds, ++seq_),
               Entry{owner, [h]() mutable { h.resume(); }});
}

void Scheduler::RunDue() {
  // Entries scheduled while these run are due at the earliest in the next frame.
  long long lastSeq = seq_;
  // The margin lets through a call whose summed due time lands a rounding error past the clock.
  double now = time_.Time() + 1e-9;
  std::vector<std::pair<double, long long>> keys;
  for (auto& [key, entry] : due_) {
    if (key.first > now) break;
    if (key.second <= lastSeq) keys.push_back(key);
  }
  for (auto& key : keys) {
    auto it = due_.find(key);
    if (it == due_.end()) continue;  // dropped by an earlier entry of this frame
    // Moved out and erased before the call, so a function that drops entries does not destroy
    // itself while it runs.
    auto fn = std::move(it->second.fn);
    due_.erase(it);
    fn();
  }
  CollectFinished();
}

void Scheduler::DropOwner(const Component* owner) {
  std::erase_if(due_, [owner](auto& e) { return e.second.owner == owner; });
  std::erase_if(tasks_, [owner](auto& t) { return t.owner == owner; });
  std::erase_if(routines_, [owner](auto& r) {
    if (r.owner != owner) return false;
    r.handle.destroy();
    return true;
  });
}

void Scheduler::CollectFinished() {
  std::erase_if(tasks_, [](auto& t) { return t.task.Done(); });
  std::erase_if(routines_, [](auto& r) {
    if (!r.handle.done()) return false;
    r.handle.destroy();
    return true;
  });
}

}  // namespace tf
