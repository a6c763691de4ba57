/*
 * Rejects database reads and writes with one network error after the timer delay. The operations
 * ignore their arguments and differ only in the result type they give Fail.
 */
#include "platform/offline/OfflineCloudDatabase.h"

#include "platform/services/AuthService.h"
#include "platform/time/TimerQueue.h"

namespace tf {

template <class T>
Future<T> OfflineCloudDatabase::Fail() {
  Promise<T> p;
  // The error code belongs to the account service's enum, hence the include of AuthService.h.
  timers_.After(delayMs_, [p] { p.Reject({AuthError::NetworkRequestFailed, "Network error"}); });
  return p.GetFuture();
}

Future<DataSnapshot> OfflineCloudDatabase::Get(const std::string&,
                                               const std::optional<std::string>&) {
  return Fail<DataSnapshot>();
}

Future<void> OfflineCloudDatabase::Update(const std::string&, const std::map<std::string, Json>&) {
  return Fail<void>();
}

Future<void> OfflineCloudDatabase::Set(const std::string&, const Json&) {
  return Fail<void>();
}

Future<void> OfflineCloudDatabase::Remove(const std::string&) {
  return Fail<void>();
}

}  // namespace tf
