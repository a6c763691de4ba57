#pragma once
#include "platform/services/AuthService.h"

namespace tf {

class TimerQueue;

// The account service as seen without one: the readiness check answers UnavailableOther, every
// operation fails with a network error (AuthError::NetworkRequestFailed), nobody is signed in.
// Answers come after a short real-time delay through the TimerQueue, never inside the call, as
// a client whose connection fails would give them.
class OfflineAuthService final : public AuthService {
 public:
  explicit OfflineAuthService(TimerQueue& timers, double delayMs = 150)
      : timers_(timers), delayMs_(delayMs) {}

  Future<DependencyStatus> CheckAndFixDependenciesAsync() override;
  std::optional<AuthUser> CurrentUser() const override { return std::nullopt; }
  Future<AuthUser> CreateUserWithEmailAndPasswordAsync(const std::string& email,
                                                       const std::string& password) override;
  Future<AuthUser> SignInWithEmailAndPasswordAsync(const std::string& email,
                                                   const std::string& password) override;
  Future<AuthUser> SignInAnonymouslyAsync() override;
  Future<void> SendEmailVerificationAsync() override;
  Future<AuthUser> ReloadUserAsync() override;
  Future<void> DeleteUserAsync() override;
  void SignOut() override {}

 private:
  template <class T>
  Future<T> Fail();
  TimerQueue& timers_;
  double delayMs_;
};

}  // namespace tf
