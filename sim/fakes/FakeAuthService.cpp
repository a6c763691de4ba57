/*
 * Simulates accounts in memory, with one current user shared by sign-in, reload, mail and delete.
 * Operations pass their work as a function to Answer, which picks hang, failure or success and
 * schedules the result. The work runs when the timer fires, so it sees the accounts and user of
 * that moment, and an injected failure skips it and changes nothing.
 */
#include "sim/fakes/FakeAuthService.h"

namespace tf::sim {

std::optional<FakeAuthService::Op> FakeAuthService::OpNamed(const std::string& name) {
  static const std::map<std::string, Op> names = {
      {"check", Op::Check},         {"create", Op::Create}, {"signin", Op::SignIn},
      {"anonymous", Op::Anonymous}, {"mail", Op::Mail},     {"reload", Op::Reload},
      {"delete", Op::Delete}};
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

template <class T>
Future<T> FakeAuthService::Answer(Op op, std::function<Result<T>()> outcome) {
  Promise<T> p;
  // Returns before any failure is taken, so a hanging call leaves a queued failure for a later
  // one. No timer is set, so the future stays pending.
  if (hang_ || opHang_.count(op)) return p.GetFuture();
  // A failure set for this operation is used up before a general one.
  std::optional<int> fail;
  if (auto it = opFailNext_.find(op); it != opFailNext_.end()) {
    fail = it->second;
    opFailNext_.erase(it);
  } else {
    // Reading the general failure also clears it, so it hits one call only.
    fail = std::exchange(failNext_, std::nullopt);
  }
  auto delay = opDelayMs_.find(op);
  // With a general delay of 0 and 500 set for mail, mail answers after 500 ms and the rest after
  // 0.
  timers_.After(delay != opDelayMs_.end() ? delay->second : delayMs_, [p, fail, outcome] {
    if (fail)
      p.Reject({*fail, "failure " + std::to_string(*fail)});
    else
      p.Complete(outcome());
  });
  return p.GetFuture();
}

Future<DependencyStatus> FakeAuthService::CheckAndFixDependenciesAsync() {
  // Copied at the call, so a later SetAvailable does not alter this answer.
  bool available = available_;
  return Answer<DependencyStatus>(Op::Check, [available]() -> Result<DependencyStatus> {
    return available ? DependencyStatus::Available : DependencyStatus::UnavailableOther;
  });
}

void FakeAuthService::AddAccount(const std::string& email, const std::string& password,
                                 bool verified, const std::string& userId) {
  // Replaces an account that has the same email. The id counter is shared with anonymous users: a
  // generated "user1" can be followed by "anon2".
  accounts_[email] = {password, userId.empty() ? "user" + std::to_string(++nextUser_) : userId,
                      verified};
}

void FakeAuthService::VerifyAccount(const std::string& email) {
  if (auto it = accounts_.find(email); it != accounts_.end()) it->second.verified = true;
}

Future<AuthUser> FakeAuthService::CreateUserWithEmailAndPasswordAsync(const std::string& email,
                                                                      const std::string& pw) {
  return Answer<AuthUser>(Op::Create, [this, email, pw]() -> Result<AuthUser> {
    if (email.empty()) return ServiceError{AuthError::InvalidEmail, "missing email"};
    if (accounts_.count(email)) return ServiceError{AuthError::EmailAlreadyInUse, "in use"};
    // Checked last, so an address in use is reported even when the password is short too. Five
    // characters fail, six pass.
    if (pw.size() < 6) return ServiceError{AuthError::WeakPassword, "weak password"};
    AddAccount(email, pw, false);
    user_ = AuthUser{accounts_[email].userId, email, false, false};
    return *user_;
  });
}

Future<AuthUser> FakeAuthService::SignInWithEmailAndPasswordAsync(const std::string& email,
                                                                  const std::string& pw) {
  return Answer<AuthUser>(Op::SignIn, [this, email, pw]() -> Result<AuthUser> {
    auto it = accounts_.find(email);
    if (it == accounts_.end()) return ServiceError{AuthError::UserNotFound, "no such user"};
    if (it->second.password != pw) return ServiceError{AuthError::WrongPassword, "wrong password"};
    // The verified flag is a copy; a later VerifyAccount reaches the signed-in user only through a
    // reload or a new sign-in.
    user_ = AuthUser{it->second.userId, email, false, it->second.verified};
    return *user_;
  });
}

Future<AuthUser> FakeAuthService::SignInAnonymouslyAsync() {
  return Answer<AuthUser>(Op::Anonymous, [this]() -> Result<AuthUser> {
    user_ = AuthUser{"anon" + std::to_string(++nextUser_), "", true, false};
    return *user_;
  });
}

Future<void> FakeAuthService::SendEmailVerificationAsync() {
  return Answer<void>(Op::Mail, [this]() -> Result<void> {
    if (!user_) return ServiceError{AuthError::Failure, "nobody signed in"};
    // With a limit of 2, two mails leave it at 0 and the third is refused; refused mails are not
    // counted as sent.
    if (mailLimit_ && *mailLimit_ <= 0) return ServiceError{AuthError::Failure, "too many mails"};
    if (mailLimit_) --*mailLimit_;
    ++mailsSent_;
    return Result<void>::Ok();
  });
}

Future<AuthUser> FakeAuthService::ReloadUserAsync() {
  return Answer<AuthUser>(Op::Reload, [this]() -> Result<AuthUser> {
    if (!user_) return ServiceError{AuthError::Failure, "nobody signed in"};
    // A user without a stored account, such as an anonymous one, is returned unchanged.
    if (auto it = accounts_.find(user_->email); it != accounts_.end())
      user_->isEmailVerified = it->second.verified;
    return *user_;
  });
}

Future<void> FakeAuthService::DeleteUserAsync() {
  return Answer<void>(Op::Delete, [this]() -> Result<void> {
    if (!user_) return ServiceError{AuthError::Failure, "nobody signed in"};
    // Anonymous users have an empty email and no account to erase.
    if (!user_->email.empty()) accounts_.erase(user_->email);
    user_.reset();
    return Result<void>::Ok();
  });
}

}  // namespace tf::sim
