#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/HttpClient.h"
#include "platform/services/AuthService.h"

namespace tf {

// The account service over tilefall-cloud's HTTP API. The session (user and tokens) is kept in
// `<dataDir>/session.json` (mode 0600, replaced atomically, written on the worker thread), so
// that a sign-in survives a restart; the access token is renewed with the refresh token when it
// has expired or a call is refused with code 3. The guest's device secret lives beside the
// device identifier in `<dataDir>/device-secret` (mode 0600), made once from 32 random bytes.
class HttpAuthService final : public AuthService {
 public:
  // Seconds since the epoch; tests move it to expire tokens.
  using Clock = std::function<std::int64_t()>;
  // `dataDir` empty keeps the session and the secret in memory only.
  HttpAuthService(HttpClient& http, std::string baseUrl, std::string dataDir, std::string deviceId,
                  Clock clock = {});
  ~HttpAuthService() override;
  HttpAuthService(const HttpAuthService&) = delete;
  HttpAuthService& operator=(const HttpAuthService&) = delete;

  Future<DependencyStatus> CheckAndFixDependenciesAsync() override;
  std::optional<AuthUser> CurrentUser() const override;
  Future<AuthUser> CreateUserWithEmailAndPasswordAsync(const std::string& email,
                                                       const std::string& password) override;
  Future<AuthUser> SignInWithEmailAndPasswordAsync(const std::string& email,
                                                   const std::string& password) override;
  Future<AuthUser> SignInAnonymouslyAsync() override;
  Future<void> SendEmailVerificationAsync() override;
  Future<AuthUser> ReloadUserAsync() override;
  Future<void> DeleteUserAsync() override;
  void SignOut() override;

  // A request to the service with the current access token (renewed first when it has
  // expired, and once more when the service refuses it with code 3). Without a session it goes
  // out without one and the service decides. `path` starts with "/".
  void Authorized(const std::string& method, const std::string& path, const std::string& body,
                  std::function<void(Result<Json>)> done);
  // As above, with `prepare` run on the HTTP worker with a successful answer's JSON first (see
  // HttpRequest::prepare).
  void Authorized(const std::string& method, const std::string& path, const std::string& body,
                  std::function<void(Json&)> prepare, std::function<void(Result<Json>)> done);
  const std::string& BaseUrl() const { return baseUrl_; }
  // The current access token (empty when nobody is signed in), for test tools that check the
  // service directly. Never to be logged.
  std::string AccessToken() const { return session_ ? session_->accessToken : std::string(); }
  // Where the session is kept (empty without a data folder).
  std::string SessionFile() const;

 private:
  struct Session {
    AuthUser user;
    std::string accessToken, refreshToken;
    std::int64_t expiresAt = 0;  // seconds since the epoch
  };
  Future<AuthUser> SignIn(const std::string& path, const Json& body);
  void Send(const std::string& method, const std::string& path, const std::string& body,
            const std::string& token, std::function<void(Result<Json>)> done,
            std::function<void(Json&)> prepare = {});
  void SendAuthorized(const std::string& method, const std::string& path, const std::string& body,
                      std::function<void(Json&)> prepare, std::function<void(Result<Json>)> done,
                      bool retried);
  // Renews the tokens; callers arriving during a renewal wait for the same one, because a
  // refresh token works only once.
  void Refresh(std::function<void(std::optional<ServiceError>)> done);
  void Adopt(const Json& user, const Json& session);
  void ClearSession();
  void Persist();
  void LoadSession();
  std::string DeviceSecret();
  std::int64_t Now() const;

  HttpClient& http_;
  std::string baseUrl_, dataDir_, deviceId_;
  Clock clock_;
  std::optional<Session> session_;
  std::uint64_t generation_ = 0;  // changes with every sign-in and sign-out
  bool refreshing_ = false;
  std::vector<std::function<void(std::optional<ServiceError>)>> refreshWaiters_;
  std::string deviceSecret_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A secret file: written to a temporary file of mode 0600 in the same folder, then renamed over
// the old one, so that a crash leaves the old or the new content, never half of one.
bool WriteSecretFile(const std::string& path, const std::string& content);

// AuthUser from the service's user object.
AuthUser UserFromJson(const Json& user);

}  // namespace tf
