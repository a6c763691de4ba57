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
  // The operations a scenario can time or fail one by one.
  enum class Op { Check, Create, SignIn, Anonymous, Mail, Reload, Delete };
  // "check", "create", "signin", "anonymous", "mail", "reload", "delete".
  static std::optional<Op> OpNamed(const std::string& name);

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

  // Controls. Without an operation they apply to every operation; a setting for one operation
  // wins over the general one.
  void SetUser(std::optional<AuthUser> user) { user_ = std::move(user); }
  void SetDelayMs(double ms) { delayMs_ = ms; }
  void SetDelayMs(Op op, double ms) { opDelayMs_[op] = ms; }
  void SetAvailable(bool available) { available_ = available; }
  void FailNext(int code) { failNext_ = code; }
  void FailNext(Op op, int code) { opFailNext_[op] = code; }
  void SetHang(bool hang) {
    hang_ = hang;
    if (!hang) opHang_.clear();
  }
  void SetHang(Op op) { opHang_[op] = true; }
  // How many more verification mails the service sends before it refuses; none: no limit.
  void SetMailLimit(std::optional<int> mails) { mailLimit_ = mails; }
  // An account that exists; `userId` empty gives the next generated id.
  void AddAccount(const std::string& email, const std::string& password, bool verified,
                  const std::string& userId = "");
  // The mail's link was opened: later sign-ins see the address as verified.
  void VerifyAccount(const std::string& email);
  int MailsSent() const { return mailsSent_; }

 private:
  template <class T>
  Future<T> Answer(Op op, std::function<Result<T>()> outcome);
  struct Account {
    std::string password, userId;
    bool verified = false;
  };
  TimerQueue& timers_;
  std::string deviceId_;
  std::optional<AuthUser> user_;
  std::map<std::string, Account> accounts_;
  double delayMs_ = 0;
  std::map<Op, double> opDelayMs_;
  bool available_ = true;
  bool hang_ = false;
  std::map<Op, bool> opHang_;
  std::optional<int> failNext_;
  std::map<Op, int> opFailNext_;
  std::optional<int> mailLimit_;
  int nextUser_ = 0;
  int mailsSent_ = 0;
};

}  // namespace tf::sim
