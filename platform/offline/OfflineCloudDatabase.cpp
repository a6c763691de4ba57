/*
 * Fails every database call in the same delayed way, ignoring paths and values, so nothing is
 * stored or read.
 */
#include "platform/offline/OfflineCloudDatabase.h"

#include "platform/offline/OfflineFailure.h"
#include "platform/services/AuthService.h"
#include "platform/time/TimerQueue.h"

namespace tf {

// Takes the result type from the caller, so a read and a write share one delay and one kind of
// failure.
template <class T>
Future<T> OfflineCloudDatabase::Fail() {
  return OfflineFailure<T>(timers_, delayMs_);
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
