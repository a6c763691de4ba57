/*
 * Holds one account session, keeps its tokens fresh and reports results through futures and
 * callbacks. Sign-ins pass through SignIn to Adopt, which replaces session_, raises generation_
 * and queues the file write. Calls made for the user pass through SendAuthorized, which turns to
 * Refresh when the token has expired or is refused, then sends again. A late answer compares the
 * generation_ it started with to the current one, so it cannot alter a session that came after it.
 * The fields need no lock because completions arrive on the main thread and worker jobs get
 * copies.
 */
#include "platform/cloud/HttpAuthService.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tf {
namespace {

constexpr int kNoSession = 3;
constexpr int kInvalidCredential = 4;
// Renew a little early, so that a token does not expire on its way to the service.
constexpr std::int64_t kExpiryMarginSeconds = 30;

// Fills all n bytes or reports failure. A call may deliver fewer bytes than asked, hence the loop;
// an interrupted call is repeated, and another error leaves the loop for the device file.
bool RandomBytes(unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
#ifdef __EMSCRIPTEN__
    // The browser's crypto.getRandomValues, at most 256 bytes a call.
    size_t chunk = std::min<size_t>(n - got, 256);
    ssize_t r = ::getentropy(out + got, chunk) == 0 ? static_cast<ssize_t>(chunk) : -1;
#else
    ssize_t r = ::getrandom(out + got, n - got, 0);
#endif
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(r);
  }
  if (got == n) return true;
  // Starts again from the first byte, so what was gathered before the error is overwritten and not
  // counted.
  std::ifstream in("/dev/urandom", std::ios::binary);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)));
}

// A file that cannot be opened and an empty one both give "", so callers treat them alike.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The process id in the temporary name keeps two running processes from writing into the same
// file, and O_NOFOLLOW makes the open fail if that name is a symbolic link. On failure the old
// file at path is left as it was.
bool WriteSecretFile(const std::string& path, const std::string& content) {
  std::string temp = path + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);  // in case an old temporary file had another mode
  size_t written = 0;
  // write may accept only part of the content, so each round continues after the bytes already
  // taken.
  while (written < content.size()) {
    ssize_t w = ::write(fd, content.data() + written, content.size() - written);
    if (w < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    written += static_cast<size_t>(w);
  }
  // The data is flushed before the rename, otherwise a crash could leave the final name on
  // incomplete content. close stands first in its condition so that the descriptor is released
  // even when fsync failed.
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Fields that are absent or of another type stay empty or false. An empty userId therefore marks
// an unusable user, which is what LoadSession tests for.
AuthUser UserFromJson(const Json& user) {
  AuthUser u;
  if (!user.is_object()) return u;
  auto text = [&](const char* k) {
    return user.contains(k) && user[k].is_string() ? user[k].get<std::string>() : std::string();
  };
  auto flag = [&](const char* k) {
    return user.contains(k) && user[k].is_boolean() && user[k].get<bool>();
  };
  u.userId = text("userId");
  u.email = text("email");
  u.isAnonymous = flag("isAnonymous");
  u.isEmailVerified = flag("isEmailVerified");
  return u;
}

namespace {
Json UserToJson(const AuthUser& u) {
  return {{"userId", u.userId},
          {"email", u.email},
          {"isAnonymous", u.isAnonymous},
          {"isEmailVerified", u.isEmailVerified}};
}
}  // namespace

HttpAuthService::HttpAuthService(HttpClient& http, std::string baseUrl, std::string dataDir,
                                 std::string deviceId, Clock clock)
    : http_(http),
      baseUrl_(std::move(baseUrl)),
      dataDir_(std::move(dataDir)),
      deviceId_(std::move(deviceId)),
      clock_(std::move(clock)) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
  // Read (and the secret made) once at start-up, before the first frame: the frames never wait
  // for these files, and CurrentUser() answers at once from then on.
  LoadSession();
  // The result can be ignored: success is cached in deviceSecret_, and after a failure the
  // anonymous sign-in calls this again.
  DeviceSecret();
}

HttpAuthService::~HttpAuthService() = default;

std::int64_t HttpAuthService::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string HttpAuthService::SessionFile() const {
  return dataDir_.empty() ? "" : (std::filesystem::path(dataDir_) / "session.json").string();
}

// A missing or unparsable file gives a discarded value, which is not an object, so the service
// starts signed out. An access token that has expired is still loaded, because the refresh token
// beside it can renew it.
void HttpAuthService::LoadSession() {
  if (dataDir_.empty()) return;
  Json j = Json::parse(ReadFile(SessionFile()), nullptr, false);
  if (!j.is_object() || !j.contains("refreshToken") || !j["refreshToken"].is_string()) return;
  Session s;
  s.user = UserFromJson(j.value("user", Json()));
  s.accessToken = j.value("accessToken", "");
  s.refreshToken = j["refreshToken"].get<std::string>();
  s.expiresAt = j.value("expiresAt", std::int64_t{0});
  if (s.user.userId.empty() || s.refreshToken.empty()) return;
  session_ = std::move(s);
}

// Must be called after session_ has changed: it saves what it finds, and an empty session_ means
// the file is removed. The worker runs its jobs in order, so the last change made is the one left
// on disk.
void HttpAuthService::Persist() {
  std::string path = SessionFile();
  if (path.empty()) return;
  if (!session_) {
    http_.RunOnWorker([path] { std::remove(path.c_str()); });
    return;
  }
  Json j{{"user", UserToJson(session_->user)},
         {"accessToken", session_->accessToken},
         {"refreshToken", session_->refreshToken},
         {"expiresAt", session_->expiresAt}};
  // The JSON text is made here, on the calling thread, so the worker never reads session_ while it
  // changes.
  http_.RunOnWorker([path, content = j.dump()] { WriteSecretFile(path, content); });
}

// Looks in memory, then in the file, and only then makes a new secret. Returns "" when no random
// bytes can be had or the file cannot be written.
std::string HttpAuthService::DeviceSecret() {
  if (!deviceSecret_.empty()) return deviceSecret_;
  std::string file =
      dataDir_.empty() ? "" : (std::filesystem::path(dataDir_) / "device-secret").string();
  if (!file.empty()) {
    std::string kept = ReadFile(file);
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
    // Anything shorter than 16 characters is passed over and replaced by a new secret.
    if (kept.size() >= 16) return deviceSecret_ = kept;
  }
  unsigned char bytes[32];
  if (!RandomBytes(bytes, sizeof bytes)) return {};
  static const char* hex = "0123456789abcdef";
  std::string secret;
  // Two digits a byte: 32 bytes make 64 characters, well above the minimum accepted on the next
  // start.
  for (unsigned char b : bytes) {
    secret += hex[b >> 4];
    secret += hex[b & 15];
  }
  if (!file.empty()) {
    // The first guest sign-in registers the secret; losing it would lock the device's node.
    std::filesystem::create_directories(dataDir_);
    // The secret is cached only after it has been written, so one that would be lost at exit is
    // never handed out.
    if (!WriteSecretFile(file, secret + "\n")) return {};
  }
  return deviceSecret_ = secret;
}

std::optional<AuthUser> HttpAuthService::CurrentUser() const {
  if (!session_) return std::nullopt;
  return session_->user;
}

void HttpAuthService::Send(const std::string& method, const std::string& path,
                           const std::string& body, const std::string& token,
                           std::function<void(Result<Json>)> done,
                           std::function<void(Json&)> prepare) {
  HttpRequest r;
  r.method = method;
  r.url = baseUrl_ + path;
  r.body = body;
  r.bearer = token;
  r.prepare = std::move(prepare);
  // The completions passed in often capture a bare `this`. Holding only a weak reference to alive_
  // lets the answer be dropped once this object is gone, without prolonging its life.
  std::weak_ptr<int> alive = alive_;
  http_.Send(std::move(r), [alive, done = std::move(done)](HttpResponse response) {
    if (alive.lock()) done(ParseServiceAnswer(std::move(response)));
  });
}

void HttpAuthService::Adopt(const Json& user, const Json& session) {
  Session s;
  s.user = UserFromJson(user);
  s.accessToken = session.value("accessToken", "");
  s.refreshToken = session.value("refreshToken", "");
  // With Now() at 1000 and expiresIn 3600 the token counts as expired from 4570. An answer that
  // omits expiresIn is taken as 3600.
  s.expiresAt = Now() + session.value("expiresIn", std::int64_t{3600}) - kExpiryMarginSeconds;
  session_ = std::move(s);
  ++generation_;
  Persist();
}

// Raising generation_ makes the answer to a renewal still under way count as stale, so it cannot
// bring the ended session back.
void HttpAuthService::ClearSession() {
  session_.reset();
  ++generation_;
  Persist();
}

// The future resolves even when the request fails: a network error, a refusal and an answer
// without a true "ok" all become UnavailableOther.
Future<DependencyStatus> HttpAuthService::CheckAndFixDependenciesAsync() {
  Promise<DependencyStatus> p;
  Send("GET", "/healthz", "", "", [p](Result<Json> r) {
    bool ok = r && r.Value().is_object() && r.Value().value("ok", false);
    p.Resolve(ok ? DependencyStatus::Available : DependencyStatus::UnavailableOther);
  });
  return p.GetFuture();
}

// The present session stays in place until a usable answer arrives, so a failed sign-in does not
// sign anyone out. Adopt runs before Resolve, so whoever waits on the future already sees the new
// CurrentUser().
Future<AuthUser> HttpAuthService::SignIn(const std::string& path, const Json& body) {
  Promise<AuthUser> p;
  Send("POST", path, body.dump(), "", [this, p](Result<Json> r) {
    if (!r) return p.Reject(r.Error());
    const Json& j = r.Value();
    if (!j.is_object() || !j.contains("user") || !j.contains("session"))
      return p.Reject({AuthError::Failure, "Malformed answer"});
    Adopt(j["user"], j["session"]);
    p.Resolve(session_->user);
  });
  return p.GetFuture();
}

Future<AuthUser> HttpAuthService::CreateUserWithEmailAndPasswordAsync(const std::string& email,
                                                                      const std::string& password) {
  return SignIn("/v1/accounts", {{"email", email}, {"password", password}});
}

Future<AuthUser> HttpAuthService::SignInWithEmailAndPasswordAsync(const std::string& email,
                                                                  const std::string& password) {
  return SignIn("/v1/sessions/password", {{"email", email}, {"password", password}});
}

Future<AuthUser> HttpAuthService::SignInAnonymouslyAsync() {
  std::string secret = DeviceSecret();
  if (secret.empty())
    return Completed<AuthUser>(ServiceError{AuthError::Failure, "No device secret"});
  return SignIn("/v1/sessions/anonymous", {{"deviceId", deviceId_}, {"deviceSecret", secret}});
}

// The first caller sends the request and later ones only join refreshWaiters_; the single answer
// then serves them all, with an empty error meaning success.
void HttpAuthService::Refresh(std::function<void(std::optional<ServiceError>)> done) {
  refreshWaiters_.push_back(std::move(done));
  if (refreshing_) return;
  refreshing_ = true;
  std::uint64_t generation = generation_;
  Json body{{"refreshToken", session_ ? session_->refreshToken : ""}};
  Send("POST", "/v1/sessions/refresh", body.dump(), "", [this, generation](Result<Json> r) {
    refreshing_ = false;
    // The list is emptied and refreshing_ lowered before any waiter runs, since a waiter may start
    // another renewal and add itself to refreshWaiters_.
    auto waiters = std::move(refreshWaiters_);
    refreshWaiters_.clear();
    std::optional<ServiceError> error;
    if (generation != generation_) {
      // Signed in or out meanwhile: the answer belongs to a session that is gone.
      error = ServiceError{kNoSession, "The session has ended"};
    } else if (!r) {
      error = r.Error();
      // A refused refresh token ends the session; a network failure keeps it for later.
      if (error->code == kNoSession || error->code == kInvalidCredential) ClearSession();
    } else if (!r.Value().is_object() || !r.Value().contains("session")) {
      error = ServiceError{AuthError::Failure, "Malformed answer"};
    } else {
      const Json& s = r.Value()["session"];
      // session_ is set here: both callers check it before asking, and losing it would have
      // changed generation_. The generation stays the same on renewal because the user does, so a
      // pending ReloadUserAsync can still store its answer.
      session_->accessToken = s.value("accessToken", "");
      session_->refreshToken = s.value("refreshToken", "");
      session_->expiresAt = Now() + s.value("expiresIn", std::int64_t{3600}) - kExpiryMarginSeconds;
      Persist();
    }
    for (auto& w : waiters) w(error);
  });
}

void HttpAuthService::Authorized(const std::string& method, const std::string& path,
                                 const std::string& body, std::function<void(Result<Json>)> done) {
  SendAuthorized(method, path, body, {}, std::move(done), false);
}

void HttpAuthService::Authorized(const std::string& method, const std::string& path,
                                 const std::string& body, std::function<void(Json&)> prepare,
                                 std::function<void(Result<Json>)> done) {
  SendAuthorized(method, path, body, std::move(prepare), std::move(done), false);
}

// Sends the request at most twice. `retried` is true on the second pass, which skips the expiry
// test and hands even a code 3 refusal to done. Without it a lifetime shorter than the margin
// would renew for ever: at 1000 with expiresIn 20, expiresAt is 990 and already past.
void HttpAuthService::SendAuthorized(const std::string& method, const std::string& path,
                                     const std::string& body, std::function<void(Json&)> prepare,
                                     std::function<void(Result<Json>)> done, bool retried) {
  if (!session_) return Send(method, path, body, "", std::move(done), std::move(prepare));
  // Everything is captured by copy because the first attempt may still need the request intact for
  // a second one. A failed renewal goes to done without sending again.
  auto again = [this, method, path, body, prepare, done](std::optional<ServiceError> error) {
    if (error) return done(*error);
    SendAuthorized(method, path, body, prepare, done, true);
  };
  if (!retried && Now() >= session_->expiresAt) return Refresh(again);
  // Remembered so that the answer can tell whether the token it was refused with is still the
  // current one.
  std::string token = session_->accessToken;
  Send(
      method, path, body, token,
      [this, token, retried, again, done](Result<Json> r) {
        // If the user has signed out by now, session_ is empty and the refusal goes straight to
        // done.
        if (!r && r.Error().code == kNoSession && !retried && session_) {
          // Renewed by another call meanwhile: try the new token before spending the refresh
          // one.
          if (session_->accessToken != token) return again(std::nullopt);
          return Refresh(again);
        }
        done(std::move(r));
      },
      prepare);
}

Future<void> HttpAuthService::SendEmailVerificationAsync() {
  Promise<void> p;
  Authorized("POST", "/v1/account/verification", "", [p](Result<Json> r) {
    if (!r) return p.Reject(r.Error());
    p.Resolve();
  });
  return p.GetFuture();
}

Future<AuthUser> HttpAuthService::ReloadUserAsync() {
  Promise<AuthUser> p;
  std::uint64_t generation = generation_;
  Authorized("GET", "/v1/account", "", [this, p, generation](Result<Json> r) {
    if (!r) return p.Reject(r.Error());
    const Json& j = r.Value();
    if (!j.is_object() || !j.contains("user"))
      return p.Reject({AuthError::Failure, "Malformed answer"});
    AuthUser user = UserFromJson(j["user"]);
    // The caller gets the fetched user either way, but it is stored only if no sign-in or sign-out
    // happened meanwhile and the id matches.
    if (session_ && generation == generation_ && session_->user.userId == user.userId) {
      session_->user = user;
      Persist();
    }
    p.Resolve(user);
  });
  return p.GetFuture();
}

Future<void> HttpAuthService::DeleteUserAsync() {
  Promise<void> p;
  std::uint64_t generation = generation_;
  Authorized("DELETE", "/v1/account", "", [this, p, generation](Result<Json> r) {
    if (!r) return p.Reject(r.Error());
    // A session begun while the deletion was under way is left alone.
    if (generation == generation_) ClearSession();
    p.Resolve();
  });
  return p.GetFuture();
}

// Works from a copy, since ClearSession wipes the tokens that are still needed to tell the
// service. The requests use Send directly because Refresh and Authorized read session_, which is
// empty by then.
void HttpAuthService::SignOut() {
  if (!session_) return;
  Session ended = *session_;
  ClearSession();
  // Signed out at once on the device; the service ends the account's sessions when it hears.
  auto end = [this](const std::string& access) {
    Send("DELETE", "/v1/sessions", "", access, [](Result<Json>) {});
  };
  if (Now() < ended.expiresAt) return end(ended.accessToken);
  Json body{{"refreshToken", ended.refreshToken}};
  // The access token has expired, so a new one is fetched just for the DELETE. If that fails
  // nothing more is sent, and the device stays signed out.
  Send("POST", "/v1/sessions/refresh", body.dump(), "", [end](Result<Json> r) {
    if (r && r.Value().is_object() && r.Value().contains("session"))
      end(r.Value()["session"].value("accessToken", ""));
  });
}

}  // namespace tf
