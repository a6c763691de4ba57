/*
 * Creates and checks accounts, hands out session tokens and confirms e-mail addresses, keeping its
 * state in the storage. Sign-ups and sign-ins first reserve an attempt in a counted bucket, then
 * check the credential, then issue a pair of tokens under a new family. A refresh spends one token
 * and issues the next pair under the same family, which is what lets a reused token end the whole
 * line. Tokens, codes and device secrets reach the storage only as hashes. Refusals are thrown as
 * ApiError, and leaving a method that way also settles its open reservations.
 */
#include "cloud/accounts/Accounts.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "cloud/accounts/Crypto.h"
#include "cloud/http/ApiError.h"
#include "cloud/tree/Tree.h"

namespace tf::cloud {

namespace {

constexpr std::size_t kMinPassword = 6;
constexpr std::size_t kMaxPassword = 256;
constexpr std::size_t kMinDeviceSecret = 16;
constexpr std::size_t kMaxDeviceSecret = 256;
constexpr std::size_t kMaxDeviceId = 128;

[[noreturn]] void Refuse(int status, int code, const char* message) {
  throw ApiError(status, code, message);
}

// Checks the domain label in s[b, e): 1 to 63 bytes with no hyphen at either end. The empty test
// must come first, since s[b] and s[e - 1] are read right after it. Bytes from 0x80 up pass, which
// lets UTF-8 names through.
bool ValidLabel(const std::string& s, std::size_t b, std::size_t e) {
  if (b >= e || e - b > 63 || s[b] == '-' || s[e - 1] == '-') return false;
  for (auto i = b; i < e; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!(std::isalnum(c) || c == '-' || c >= 0x80)) return false;
  }
  return true;
}

// "24 hours", "1 hour", "90 minutes", "5 seconds": the largest unit that divides the lifetime.
std::string LifetimeText(int seconds) {
  auto count = [](int n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  // Hours must be tried before minutes, as multiples of 3600 also divide by 60. 5400 leaves 1800
  // here and falls through to 90 minutes.
  if (seconds % 3600 == 0) return count(seconds / 3600, "hour");
  if (seconds % 60 == 0) return count(seconds / 60, "minute");
  return count(seconds, "second");
}

}  // namespace

bool IsValidEmail(const std::string& email) {
  if (email.size() > 254) return false;
  auto at = email.find('@');
  // The index of '@' is also the length of the part before it, so this holds that part to 1 to 64
  // bytes.
  if (at == std::string::npos || at == 0 || at > 64 || email.find('@', at + 1) != std::string::npos)
    return false;
  for (std::size_t i = 0; i < at; ++i) {
    auto c = static_cast<unsigned char>(email[i]);
    // The first test covers space and control characters, line breaks included, so none can get
    // into a mail's recipient.
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '(' || c == ')' || c == ',' || c == ':' ||
        c == ';' || c == '<' || c == '>' || c == '[' || c == ']' || c == '\\')
      return false;
  }
  if (email[0] == '.' || email[at - 1] == '.' || email.find("..") != std::string::npos)
    return false;
  std::size_t b = at + 1, labels = 0;
  while (true) {
    auto dot = email.find('.', b);
    auto e = dot == std::string::npos ? email.size() : dot;
    if (!ValidLabel(email, b, e)) return false;
    ++labels;
    if (dot == std::string::npos) break;
    b = dot + 1;
  }
  return labels >= 2;
}

std::string EmailKey(const std::string& email) {
  std::string k = email;
  for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

constexpr const char* kTooManyFailures = "Too many failed attempts, try again later";

// Holds one reserved attempt and gives it back on destruction unless Keep was called. An exception
// from the storage or the hashing therefore costs the client nothing, while the paths that should
// count must call Keep before they refuse.
class Accounts::Attempt {
 public:
  Attempt(Storage& storage, std::string scope, std::int64_t at)
      : storage_(storage), scope_(std::move(scope)), at_(at) {}
  Attempt(Attempt&& o) noexcept
      : storage_(o.storage_), scope_(std::move(o.scope_)), at_(o.at_), kept_(o.kept_) {
    // The emptied source must not release, or the attempt would be given back while its new holder
    // still relies on it.
    o.kept_ = true;
  }
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  ~Attempt() {
    if (kept_) return;
    // Destructors are noexcept and this one often runs while an ApiError unwinds, so an escaping
    // exception would end the process.
    try {
      storage_.ReleaseAttempt(scope_, at_);
    } catch (const std::exception&) {
      // It stays counted: a refusal too many, never one too few.
    }
  }
  void Keep() { kept_ = true; }

 private:
  Storage& storage_;
  std::string scope_;
  std::int64_t at_;
  bool kept_ = false;
};

// Storage, mailer and config are kept by reference and must outlive this object. The number of
// hashing turns is fixed here, and at least one is made so that a setting of 0 cannot block every
// password check.
Accounts::Accounts(Storage& storage, Mailer& mailer, const Config& config)
    : storage_(storage),
      mailer_(mailer),
      config_(config),
      hashing_(
          std::make_unique<std::counting_semaphore<>>(std::max(1, config.maxConcurrentHashes))) {}

Accounts::Attempt Accounts::Reserve(const std::string& scope, int limit, int windowSeconds,
                                    const char* refusal) {
  auto now = Now();
  // The third argument is where the window starts: with now at 10000 and a window of 900 seconds
  // it is 9100.
  if (!storage_.ReserveAttempt(scope, now, now - windowSeconds, limit))
    Refuse(429, Code::TooManyAttempts, refusal);
  return Attempt(storage_, scope, now);
}

template <typename F>
auto Accounts::Hashing(F&& hash) {
  if (!hashing_->try_acquire_for(std::chrono::seconds(config_.hashWaitSeconds)))
    Refuse(503, Code::Unavailable, "The service is busy, try again later");
  // Gives the turn back on return and on an exception alike; a turn lost to a throwing hash would
  // be gone until restart.
  struct Turn {
    std::counting_semaphore<>& s;
    ~Turn() { s.release(); }
  } turn{*hashing_};
  return hash();
}

std::int64_t Accounts::Now() const {
  if (config_.clock) return config_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Both sessions carry the same family, so deleting it ends the access token along with the refresh
// token. The plain tokens exist only in the returned value and cannot be read back from the
// storage.
SessionTokens Accounts::Issue(const std::string& userId, const std::string& family) {
  SessionTokens t;
  t.accessToken = RandomToken(32);
  t.refreshToken = RandomToken(32);
  t.expiresIn = config_.accessTokenSeconds;
  auto now = Now();
  storage_.InsertSession({HashSecret(t.accessToken), userId, family, SessionKind::Access,
                          now + config_.accessTokenSeconds, false});
  storage_.InsertSession({HashSecret(t.refreshToken), userId, family, SessionKind::Refresh,
                          now + config_.refreshTokenSeconds, false});
  return t;
}

std::string Accounts::NewUserId() {
  return RandomToken(21);
}  // 168 bits, 28 characters

SignedIn Accounts::CreateEmailAccount(const std::string& email, const std::string& password,
                                      const std::string& address) {
  if (!IsValidEmail(email)) Refuse(400, Code::InvalidEmail, "The e-mail address is invalid");
  if (password.size() < kMinPassword || password.size() > kMaxPassword)
    Refuse(400, Code::WeakPassword, "The password must have 6 to 256 characters");
  auto key = EmailKey(email);
  // An early answer that spares a reservation and a hash. It does not guarantee uniqueness, since
  // another sign-up can come in between; InsertUser below decides that.
  if (storage_.FindUserByEmailKey(key))
    Refuse(409, Code::EmailAlreadyInUse, "The e-mail address is already in use");
  // Each sign-up costs a password hash: a few per client address and hour.
  auto signUp =
      Reserve("signup:" + address, config_.maxSignUpsPerAddress, config_.signUpWindowSeconds,
              "Too many sign-ups from this address, try again later");
  UserRecord u;
  u.email = email;
  u.emailKey = key;
  u.passwordHash = Hashing([&] { return HashPassword(password, config_.passwordCost); });
  u.created = Now();
  // Tries again with a fresh id while the address is still free, and gives up when the fifth
  // insert fails, with attempt at 4.
  for (int attempt = 0;; ++attempt) {
    u.id = NewUserId();
    if (storage_.InsertUser(u)) break;
    // Either the address was taken meanwhile, or (never in practice) the id.
    if (storage_.FindUserByEmailKey(key) || attempt > 3)
      Refuse(409, Code::EmailAlreadyInUse, "The e-mail address is already in use");
  }
  // Only a completed sign-up counts against the address; one that fails earlier is taken back.
  signUp.Keep();
  return {u, Issue(u.id, RandomToken(16))};
}

SignedIn Accounts::SignInWithPassword(const std::string& email, const std::string& password,
                                      const std::string& address) {
  if (!IsValidEmail(email)) Refuse(400, Code::InvalidEmail, "The e-mail address is invalid");
  auto key = EmailKey(email);
  // Counted before the password is checked, so that a burst gets no more checks than the limit;
  // taken back when it was no failure.
  auto fromAddress = Reserve("address:" + address, config_.maxFailuresPerAddress,
                             config_.failureWindowSeconds, kTooManyFailures);
  // When this bucket is full, the exception also takes back the attempt just reserved for the
  // address.
  auto ofAccount = Reserve("account:" + key, config_.maxFailuresPerAccount,
                           config_.failureWindowSeconds, kTooManyFailures);
  auto user = storage_.FindUserByEmailKey(key);
  if (!user) {
    // Only the address is charged, as there is no account whose failures could be counted.
    fromAddress.Keep();
    Refuse(404, Code::UserNotFound, "There is no user with this e-mail address");
  }
  // An overlong password is refused without taking a hashing turn. If no turn frees in time, the
  // 503 leaves both attempts unkept, so waiting is not counted as a failure.
  if (password.size() > kMaxPassword ||
      !Hashing([&] { return VerifyPassword(user->passwordHash, password); })) {
    fromAddress.Keep();
    ofAccount.Keep();
    Refuse(401, Code::WrongPassword, "The password is wrong");
  }
  // A right password empties the account's bucket, but earlier failures from the client address
  // still count.
  storage_.ClearFailures("account:" + key);
  return {*user, Issue(user->id, RandomToken(16))};
}

SignedIn Accounts::SignInAnonymously(const std::string& deviceId, const std::string& deviceSecret) {
  if (!IsValidKey(deviceId) || deviceId.size() > kMaxDeviceId)
    Refuse(400, Code::InvalidValue, "The device identifier is invalid");
  if (deviceSecret.size() < kMinDeviceSecret || deviceSecret.size() > kMaxDeviceSecret)
    Refuse(400, Code::InvalidValue, "The device secret must have 16 to 256 characters");
  // Per device only: device secrets are not guessed, and a guest shares no bucket with the
  // password sign-ins of others behind the same address.
  auto ofDevice = Reserve("device:" + deviceId, config_.maxFailuresPerAccount,
                          config_.failureWindowSeconds, kTooManyFailures);
  // A plain digest, not a password hash, so guests never wait for a hashing turn.
  auto hash = HashSecret(deviceSecret);
  auto device = storage_.FindDevice(deviceId);
  if (!device) {
    if (!storage_.InsertDevice({deviceId, hash, ""})) {
      // Registered meanwhile, or the name of an account: either way, not this device's.
      device = storage_.FindDevice(deviceId);
      if (!device) {
        ofDevice.Keep();
        Refuse(401, Code::InvalidCredential, "The device credential is invalid");
      }
    } else {
      device = DeviceRecord{deviceId, hash, ""};
    }
  }
  // A device registered just now passes, being compared with its own hash. The comparison takes
  // constant time so that its duration does not tell how much of the hash matched.
  if (!ConstantTimeEqual(device->secretHash, hash)) {
    ofDevice.Keep();
    Refuse(401, Code::InvalidCredential, "The device credential is invalid");
  }
  std::optional<UserRecord> user;
  if (!device->userId.empty()) user = storage_.FindUserById(device->userId);
  // Reached at the first sign-in and also after the guest's user was deleted; the device then gets
  // a new user under the same secret.
  if (!user) {
    UserRecord u;
    u.anonymous = true;
    u.deviceId = deviceId;
    u.created = Now();
    u.id = NewUserId();
    user = storage_.BindDeviceUser(deviceId, u);
  }
  return {*user, Issue(user->id, RandomToken(16))};
}

SessionTokens Accounts::Refresh(const std::string& refreshToken) {
  auto hash = HashSecret(refreshToken);
  auto s = storage_.FindSession(hash);
  // The kind is checked so that an access token cannot be used to refresh. A session is dead from
  // the very second it expires.
  if (!s || s->kind != SessionKind::Refresh || s->expires <= Now())
    Refuse(401, Code::Unauthenticated, "The session is unknown or has expired");
  // A false result from MarkSessionUsed is handled like a token already spent, so of two calls
  // racing with one token at most one gets a new pair.
  if (s->used || !storage_.MarkSessionUsed(hash)) {
    // A spent token came back: someone holds a copy. End the whole line of sessions.
    storage_.DeleteFamily(s->family);
    Refuse(401, Code::Unauthenticated, "The session is unknown or has expired");
  }
  if (!storage_.FindUserById(s->userId))
    Refuse(401, Code::Unauthenticated, "The session is unknown or has expired");
  // Staying in the family keeps the successors within reach of DeleteFamily if an older token is
  // used again.
  return Issue(s->userId, s->family);
}

UserRecord Accounts::Authenticate(const std::string& accessToken) {
  if (accessToken.empty()) Refuse(401, Code::Unauthenticated, "Sign-in required");
  auto s = storage_.FindSessionUser(HashSecret(accessToken));
  if (!s || s->session.kind != SessionKind::Access || s->session.expires <= Now() || !s->user)
    Refuse(401, Code::Unauthenticated, "The session is unknown or has expired");
  return std::move(*s->user);
}

// Ends the user's sessions on all devices, not just the one that asked.
void Accounts::SignOut(const UserRecord& user) {
  storage_.DeleteUserSessions(user.id);
}

// The reservation is kept at once, before the mail goes out, so a failed delivery uses up one of
// the address's mails too.
void Accounts::SendVerification(const UserRecord& user) {
  if (user.anonymous) Refuse(400, Code::NotAnEmailAccount, "The account has no e-mail address");
  if (user.verified) Refuse(409, Code::AlreadyVerified, "The e-mail address is already verified");
  // A few mails per address and window, so that the service cannot be used to flood an inbox,
  // also not by deleting the account and signing up again.
  Reserve("mail:" + user.emailKey, config_.maxMailsPerAddress, config_.failureWindowSeconds,
          kTooManyFailures)
      .Keep();
  auto code = RandomToken(32);
  // Stored before sending, so that the link already works when the mail arrives.
  storage_.InsertCode(HashSecret(code), user.id, Now() + config_.verificationCodeSeconds);
  Mail m;
  m.to = user.email;
  m.subject = "Verify your e-mail address for Tilefall";
  m.link = config_.publicUrl + "/verify?code=" + code;
  m.body = "Open this link to verify your e-mail address:\r\n\r\n" + m.link +
           "\r\n\r\nThe link works once and expires in " +
           LifetimeText(config_.verificationCodeSeconds) +
           ". If you did not sign up, ignore this mail.";
  try {
    mailer_.Send(m);
  } catch (const std::exception&) {
    Refuse(503, Code::Failure, "The verification mail could not be sent");
  }
}

bool Accounts::Verify(const std::string& code) {
  // Codes made here have 43 characters (32 bytes in unpadded base64), so the cap only keeps
  // oversized input from being hashed.
  if (code.empty() || code.size() > 256) return false;
  auto user = storage_.ConsumeCode(HashSecret(code), Now());
  if (!user) return false;
  storage_.SetVerified(*user);
  return true;
}

void Accounts::Delete(const UserRecord& user) {
  // An e-mail account's node goes with it; a guest's node belongs to the device.
  if (!user.anonymous) storage_.ApplyWrite({{{"Users/" + user.id, nullptr}}});
  storage_.DeleteUser(user.id);
}

Json Accounts::UserJson(const UserRecord& u) {
  return {{"userId", u.id},
          {"email", u.email},
          {"isAnonymous", u.anonymous},
          {"isEmailVerified", u.verified}};
}

Json Accounts::TokensJson(const SessionTokens& t) {
  return {
      {"accessToken", t.accessToken}, {"refreshToken", t.refreshToken}, {"expiresIn", t.expiresIn}};
}

// A guest's node is keyed by the device, so a later guest user of that device finds the same data.
// For an e-mail account it is the key that Delete clears.
std::vector<std::string> Accounts::OwnNodes(const UserRecord& u) {
  if (u.anonymous) return {u.deviceId};
  return {u.id};
}

}  // namespace tf::cloud
