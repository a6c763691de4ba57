#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cloud/tree/BoardEntry.h"
#include "cloud/tree/Tree.h"

namespace tf::cloud {

struct UserRecord {
  std::string id;
  std::string email;     // as typed at sign-up
  std::string emailKey;  // lower case, unique; empty for anonymous accounts
  std::string passwordHash;
  bool verified = false;
  bool anonymous = false;
  std::string deviceId;  // anonymous accounts: the device whose node they own
  std::int64_t created = 0;
};

struct DeviceRecord {
  std::string id;
  std::string secretHash;
  std::string userId;  // the device's current anonymous account, or empty
};

enum class SessionKind { Access = 0, Refresh = 1 };

struct SessionRecord {
  std::string tokenHash;
  std::string userId;
  std::string family;  // every token descended from one sign-in
  SessionKind kind = SessionKind::Access;
  std::int64_t expires = 0;
  bool used = false;
};

// One write of the tree: each (path, value) replaces the node at path (null removes it).
struct TreeWrite {
  std::vector<std::pair<std::string, Json>> sets;
};

// The storage did not answer in time or cannot be reached: the caller may try again later.
struct StorageUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Everything the service keeps. Each call is atomic; implementations are safe to call from
// several threads. SQL runs only with bound parameters.
class Storage {
 public:
  virtual ~Storage() = default;

  // The database connections lent out now and the most there may be (for the metrics).
  struct PoolUse {
    std::size_t inUse = 0, max = 0;
  };
  virtual PoolUse ConnectionsInUse() { return {}; }

  // Accounts. InsertUser is false when the e-mail key or the id is taken.
  virtual bool InsertUser(const UserRecord& user) = 0;
  virtual std::optional<UserRecord> FindUserById(const std::string& id) = 0;
  virtual std::optional<UserRecord> FindUserByEmailKey(const std::string& key) = 0;
  virtual void SetVerified(const std::string& userId) = 0;
  // Removes the user, its sessions and codes, and unbinds its device.
  virtual void DeleteUser(const std::string& userId) = 0;

  // Devices of guests. InsertDevice is false when the id is taken (by a device or a user).
  virtual bool InsertDevice(const DeviceRecord& device) = 0;
  virtual std::optional<DeviceRecord> FindDevice(const std::string& id) = 0;
  // The device's anonymous account: its current one, or else `fresh`, inserted and bound to the
  // device in the same transaction, so that concurrent first sign-ins of a device share one
  // account. Throws when the device is not registered.
  virtual UserRecord BindDeviceUser(const std::string& deviceId, const UserRecord& fresh) = 0;

  // Sessions.
  virtual void InsertSession(const SessionRecord& session) = 0;
  virtual std::optional<SessionRecord> FindSession(const std::string& tokenHash) = 0;
  // The session and its user (none when the user is gone), as one read where the storage can:
  // every signed-in request starts with it.
  struct SessionUser {
    SessionRecord session;
    std::optional<UserRecord> user;
  };
  virtual std::optional<SessionUser> FindSessionUser(const std::string& tokenHash) {
    auto s = FindSession(tokenHash);
    if (!s) return std::nullopt;
    auto user = FindUserById(s->userId);
    return SessionUser{std::move(*s), std::move(user)};
  }
  // Marks a refresh token used; false when it already was (a reuse).
  virtual bool MarkSessionUsed(const std::string& tokenHash) = 0;
  virtual void DeleteFamily(const std::string& family) = 0;
  virtual void DeleteUserSessions(const std::string& userId) = 0;
  // Drops up to `limit` expired sessions, codes and old failures of each kind; the number
  // dropped. Called until it gives 0, so that no call holds the writer long.
  virtual std::size_t DeleteExpired(std::int64_t now, std::size_t limit) = 0;

  // Single-use verification codes, by hash. Consume deletes every code of its user.
  virtual void InsertCode(const std::string& codeHash, const std::string& userId,
                          std::int64_t expires) = 0;
  virtual std::optional<std::string> ConsumeCode(const std::string& codeHash, std::int64_t now) = 0;

  // Failed attempts by scope ("account:..." / "address:..."), for rate limits.
  virtual void RecordFailure(const std::string& scope, std::int64_t now) = 0;
  virtual int CountFailures(const std::string& scope, std::int64_t since) = 0;
  virtual void ClearFailures(const std::string& scope) = 0;
  // Counts an attempt at `now` in one step with the check: false (nothing counted) when the
  // scope already has `limit` since `since`. A burst cannot pass the check together.
  virtual bool ReserveAttempt(const std::string& scope, std::int64_t now, std::int64_t since,
                              int limit) = 0;
  // Takes back one attempt counted at `at`: it turned out not to be a failure.
  virtual void ReleaseAttempt(const std::string& scope, std::int64_t at) = 0;

  // The tree. ReadSubtree gives (path, scalar JSON or "" for objects) of the node and below.
  virtual std::vector<std::pair<std::string, std::string>> ReadSubtree(const std::string& path) = 0;
  virtual void ApplyWrite(const TreeWrite& write) = 0;
  // The keys of the children of `path` in the order of their child `child`.
  virtual std::vector<std::string> OrderedChildKeys(const std::string& path,
                                                    const std::string& child) = 0;
  // (child key, name, scalar JSON) of the scalar grandchildren path/*/name for the names given.
  struct Grandchild {
    std::string key, name, json;
  };
  virtual std::vector<Grandchild> ReadGrandchildren(const std::string& path,
                                                    const std::vector<std::string>& names) = 0;
  // The leaderboard of `scoreChild` (one of kBoardScoreChildren) over the children of "Users":
  // its best `limit` entries and the entry and rank of `ownKey`, from one snapshot. Every write
  // keeps the entries of the nodes it touches up to date in the same transaction.
  virtual BoardPage ReadBoard(const std::string& scoreChild, std::size_t limit,
                              const std::optional<std::string>& ownKey) = 0;

  // True when the storage answers a trivial read within `timeout`; never waits longer, also
  // not on a database that is frozen or unreachable.
  virtual bool Healthy(std::chrono::milliseconds timeout) = 0;

  // Advertising impressions.
  virtual void CountImpression(const std::string& gameId, const std::string& adUnitId,
                               const std::string& creativeId, const std::string& event,
                               bool test) = 0;
  virtual std::int64_t ImpressionCount(const std::string& gameId, const std::string& adUnitId,
                                       const std::string& event) = 0;

  // The most statements one database connection has held prepared at once (0 where they are
  // not kept per connection): a figure for monitoring, bounded whatever the writes.
  virtual std::size_t MostPreparedStatements() const { return 0; }
};

// How long one database statement (or connection) may keep a call waiting before the call
// fails as unavailable (503), also on a database that is frozen and answers nothing.
constexpr std::chrono::milliseconds kDefaultStorageTimeout{15000};

// The most PostgreSQL connections one storage opens, unless told otherwise.
constexpr std::size_t kDefaultPgConnections = 32;

// "sqlite:PATH" (or a bare path) or "postgresql://..." (a libpq connection URI); creates the
// schema on first start. `pgConnections` bounds PostgreSQL's pool (SQLite ignores it).
std::unique_ptr<Storage> OpenStorage(const std::string& url,
                                     std::chrono::milliseconds timeout = kDefaultStorageTimeout,
                                     std::size_t pgConnections = kDefaultPgConnections);
std::unique_ptr<Storage> OpenSqliteStorage(const std::string& file);
std::unique_ptr<Storage> OpenPgStorage(const std::string& url,
                                       std::chrono::milliseconds timeout = kDefaultStorageTimeout,
                                       std::size_t connections = kDefaultPgConnections);

}  // namespace tf::cloud
