#pragma once
#include "platform/services/AuthService.h"
#include "platform/task/Future.h"
#include "platform/time/TimerQueue.h"

namespace tf {

// What every operation of the offline services answers: a network error (the code the clients
// give one, AuthError::NetworkRequestFailed) after `delayMs` of real time, never inside the call.
template <class T>
Future<T> OfflineFailure(TimerQueue& timers, double delayMs) {
  Promise<T> p;
  timers.After(delayMs, [p] { p.Reject({AuthError::NetworkRequestFailed, "Network error"}); });
  return p.GetFuture();
}

}  // namespace tf
