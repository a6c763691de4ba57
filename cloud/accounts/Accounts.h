#pragma once
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "cloud/Config.h"
#include "cloud/mail/Mailer.h"
#include "cloud/storage/Storage.h"
#include "common/Json.h"

namespace tf::cloud {

struct SessionTokens {
  std::string accessToken, refreshToken;
  int expiresIn = 0;  // seconds the access token lasts
};

struct SignedIn {
  UserRecord user;
  SessionTokens tokens;
};

// E-mail and anonymous accounts, sessions and verification. Every failure is an ApiError.
class Accounts {
 public:
  Accounts(Storage& storage, Mailer& mailer, const Config& config);

  SignedIn CreateEmailAccount(const std::string& email, const std::string& password,
                              const std::string& address);
  SignedIn SignInWithPassword(const std::string& email, const std::string& password,
                              const std::string& address);
  // The device secret is registered at the device's first guest sign-in and required after.
  SignedIn SignInAnonymously(const std::string& deviceId, const std::string& deviceSecret);
  // Rotates: the old refresh token is spent; spending it twice revokes its whole family.
  SessionTokens Refresh(const std::string& refreshToken);
  // The user of a live access token.
  UserRecord Authenticate(const std::string& accessToken);
  void SignOut(const UserRecord& user);
  void SendVerification(const UserRecord& user);
  // True when the code was live; then it and every other code of the account are spent. An
  // expired code never verifies and goes with the periodic clean-up.
  bool Verify(const std::string& code);
  void Delete(const UserRecord& user);

  static Json UserJson(const UserRecord& user);
  static Json TokensJson(const SessionTokens& tokens);
  // The node keys under "Users" this user may read and write.
  static std::vector<std::string> OwnNodes(const UserRecord& user);

 private:
  class Attempt;
  std::int64_t Now() const;
  SessionTokens Issue(const std::string& userId, const std::string& family);
  // Counts an attempt in the scope's bucket, or refuses (429) when it is full. The attempt is
  // taken back when the Attempt goes, unless it was kept (a failure, or a mail sent).
  Attempt Reserve(const std::string& scope, int limit, int windowSeconds, const char* refusal);
  // Runs a password hash or check in one of the few turns there are (each takes 64 MiB); 503
  // when no turn frees in time.
  template <typename F>
  auto Hashing(F&& hash);
  std::string NewUserId();

  Storage& storage_;
  Mailer& mailer_;
  const Config& config_;
  std::unique_ptr<std::counting_semaphore<>> hashing_;
};

bool IsValidEmail(const std::string& email);
std::string EmailKey(const std::string& email);

}  // namespace tf::cloud
