/*
 * Answers account requests without a service behind them. Each asynchronous call goes through the
 * timer queue: the readiness check resolves with a status, and the others share Fail, which gives
 * each result type its failed future.
 */
#include "platform/offline/OfflineAuthService.h"

#include "platform/offline/OfflineFailure.h"
#include "platform/time/TimerQueue.h"

namespace tf {

template <class T>
Future<T> OfflineAuthService::Fail() {
  return OfflineFailure<T>(timers_, delayMs_);
}

Future<DependencyStatus> OfflineAuthService::CheckAndFixDependenciesAsync() {
  Promise<DependencyStatus> p;
  // Being unavailable is a normal answer here, so the promise resolves instead of failing. The
  // lambda holds its own copy because p is gone when the timer runs.
  timers_.After(delayMs_, [p] { p.Resolve(DependencyStatus::UnavailableOther); });
  return p.GetFuture();
}

Future<AuthUser> OfflineAuthService::CreateUserWithEmailAndPasswordAsync(const std::string&,
                                                                         const std::string&) {
  return Fail<AuthUser>();
}

Future<AuthUser> OfflineAuthService::SignInWithEmailAndPasswordAsync(const std::string&,
                                                                     const std::string&) {
  return Fail<AuthUser>();
}

Future<AuthUser> OfflineAuthService::SignInAnonymouslyAsync() {
  return Fail<AuthUser>();
}

Future<void> OfflineAuthService::SendEmailVerificationAsync() {
  return Fail<void>();
}

Future<AuthUser> OfflineAuthService::ReloadUserAsync() {
  return Fail<AuthUser>();
}

Future<void> OfflineAuthService::DeleteUserAsync() {
  return Fail<void>();
}

}  // namespace tf
