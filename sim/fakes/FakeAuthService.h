#pragma once
#include <map>
#include <optional>
#include <string>

#include "platform/services/AuthService.h"
#include "platform/time/TimerQueue.h"

namespace tf::sim {

// In-process account service whose timing and failures a scenario controls.
class FakeAuthService final : public AuthService {
 public:
  FakeAuthService(TimerQueue& timers, std::string deviceId)
      : timers_(timers), deviceId_(std::move(deviceId)) {}

  Future<DependencyStatus> CheckAndFixDependenciesAsync() override;
  std::optional<AuthUser> CurrentUser() const override { return user_; }
  Future<AuthUser> CreateUserWithEmailAndPasswordAsync(const std::string& email,
                                                        const std::string& password) override;
  Future<AuthUser> SignInWithEmailAndPasswordAsync(const std::string& email,
                                                    const std::string& password) override;
  Future<AuthUser> SignInAnonymouslyAsync() override;
  Future<void> SendEmailVerificationAsync() override;
  Future<AuthUser> ReloadUserAsync() override;
  Future<void> DeleteUserAsync() override;
  void SignOut() override { user_.reset(); }

  // Controls.
  void SetUser(std::optional<AuthUser> user) { user_ = std::move(user); }
  void SetDelayMs(double ms) { delayMs_ = ms; }
  void SetAvailable(bool available) { available_ = available; }
  void FailNext(int code) { failNext_ = code; }
  void SetHang(bool hang) { hang_ = hang; }
  void AddAccount(const std::string& email, const std::string& password, bool verified);
  void VerifyAccount(const std::string& email);
  int MailsSent() const { return mailsSent_; }

 private:
  template <class T>
  Future<T> Answer(std::function<Result<T>()> outcome);
  struct Account {
    std::string password, userId;
    bool verified = false;
  };
  TimerQueue& timers_;
  std::string deviceId_;
  std::optional<AuthUser> user_;
  std::map<std::string, Account> accounts_;
  double delayMs_ = 0;
  bool available_ = true;
  bool hang_ = false;
  std::optional<int> failNext_;
  int nextUser_ = 0;
  int mailsSent_ = 0;
};

}  // namespace tf::sim
