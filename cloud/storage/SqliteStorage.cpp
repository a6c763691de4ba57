#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "cloud/storage/ChildOrder.h"
#include "cloud/storage/ConnectionPool.h"
#include "cloud/storage/Storage.h"
#include "cloud/storage/WritePlan.h"

namespace tf::cloud {

namespace {

// Longer than any rate-limit window.
constexpr std::int64_t kKeepFailuresSeconds = 24 * 3600;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id TEXT PRIMARY KEY, email TEXT NOT NULL, email_key TEXT, password_hash TEXT NOT NULL,
  verified INTEGER NOT NULL, anonymous INTEGER NOT NULL, device_id TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS users_email ON users(email_key) WHERE email_key IS NOT NULL;
CREATE TABLE IF NOT EXISTS devices(id TEXT PRIMARY KEY, secret_hash TEXT NOT NULL,
  user_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,
  family TEXT NOT NULL, kind INTEGER NOT NULL, expires INTEGER NOT NULL, used INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE INDEX IF NOT EXISTS sessions_family ON sessions(family);
CREATE TABLE IF NOT EXISTS codes(code_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,
  expires INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS codes_user ON codes(user_id);
CREATE TABLE IF NOT EXISTS failures(scope TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS failures_scope ON failures(scope, at);
CREATE INDEX IF NOT EXISTS sessions_expires ON sessions(expires);
CREATE INDEX IF NOT EXISTS codes_expires ON codes(expires);
CREATE INDEX IF NOT EXISTS failures_at ON failures(at);
CREATE TABLE IF NOT EXISTS nodes(
  path TEXT PRIMARY KEY, parent TEXT NOT NULL, grandparent TEXT, name TEXT NOT NULL,
  key_class INTEGER NOT NULL, key_int INTEGER NOT NULL, parent_name TEXT NOT NULL,
  parent_key_class INTEGER NOT NULL, parent_key_int INTEGER NOT NULL,
  rank INTEGER NOT NULL, num REAL, txt TEXT, json TEXT) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS nodes_children ON nodes(parent, key_class, key_int, name);
CREATE INDEX IF NOT EXISTS nodes_order ON nodes(grandparent, name, rank, num, txt,
  parent_key_class, parent_key_int, parent_name);
CREATE TABLE IF NOT EXISTS board(child TEXT NOT NULL, key TEXT NOT NULL,
  key_class INTEGER NOT NULL, key_int INTEGER NOT NULL, rank INTEGER NOT NULL, num REAL NOT NULL,
  txt TEXT NOT NULL, name TEXT NOT NULL, score TEXT NOT NULL,
  PRIMARY KEY(child, key)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS board_order ON board(child, rank, num, txt, key_class, key_int, key);
CREATE TABLE IF NOT EXISTS impressions(game_id TEXT NOT NULL, ad_unit_id TEXT NOT NULL,
  creative_id TEXT NOT NULL, event TEXT NOT NULL, test INTEGER NOT NULL, count INTEGER NOT NULL,
  PRIMARY KEY(game_id, ad_unit_id, creative_id, event, test));
)sql";

// How long a call waits for the database file's lock before it gives up (503).
constexpr int kBusyTimeoutMs = 5000;

[[noreturn]] void Fail(sqlite3* db, int rc, const char* what) {
  std::string msg = std::string("sqlite ") + what + ": " + sqlite3_errmsg(db);
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw StorageUnavailable(msg);
  throw std::runtime_error(msg);
}

// A device keeps one anonymous account. Files from before this rule may hold accounts that
// lost the race for their device: nobody can sign in to them any more, only their tokens
// still reached the device's node, so they go before the rule is set up.
constexpr const char* kOneAccountPerDevice = R"sql(
BEGIN IMMEDIATE;
CREATE TEMP TABLE IF NOT EXISTS stray AS SELECT id FROM users u WHERE
  NOT EXISTS(SELECT 1 FROM main.sqlite_master WHERE type='index' AND name='users_device') AND
  anonymous=1 AND NOT EXISTS(SELECT 1 FROM devices d WHERE d.id=u.device_id AND d.user_id=u.id);
DELETE FROM sessions WHERE user_id IN (SELECT id FROM stray);
DELETE FROM users WHERE id IN (SELECT id FROM stray);
DROP TABLE stray;
CREATE UNIQUE INDEX IF NOT EXISTS users_device ON users(device_id) WHERE anonymous=1;
COMMIT;
)sql";

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Bind(int i, const char* v) { return Bind(i, std::string(v)); }
  Stmt& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
  Stmt& Bind(int i, bool v) { return Bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
  template <typename T>
  Stmt& Bind(int i, const std::optional<T>& v) {
    if (!v) {
      sqlite3_bind_null(s_, i);
      return *this;
    }
    if constexpr (std::is_same_v<T, double>) {
      sqlite3_bind_double(s_, i, *v);
      return *this;
    } else {
      return Bind(i, *v);
    }
  }
  // True while a row is available.
  bool Step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, rc, "step");
  }
  // Steps a statement that writes; false on a uniqueness conflict.
  bool Exec() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    if (rc == SQLITE_CONSTRAINT) return false;
    Fail(db_, rc, "step");
  }
  void Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  std::string Text(int c) {
    auto p = sqlite3_column_text(s_, c);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s_, c)) : "";
  }
  std::int64_t Int(int c) { return sqlite3_column_int64(s_, c); }
  double Real(int c) { return sqlite3_column_double(s_, c); }
  bool IsNull(int c) { return sqlite3_column_type(s_, c) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

class SqliteStorage final : public Storage {
 public:
  explicit SqliteStorage(const std::string& file) : file_(file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + file + ": " + msg);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // FULL: a commit is on the disk before the write is acknowledged, also when the machine
    // (not only the process) goes down. NORMAL would sync the log at checkpoints only.
    ExecScript(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
        "PRAGMA mmap_size=268435456;");
    bool hasBoard = false;
    {
      Stmt board(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='board'");
      hasBoard = board.Step();
    }
    ExecScript(kSchema);
    // A file from before the leaderboard's entries gets them once, from its nodes; the
    // nodes of a new file make none.
    if (!hasBoard) {
      std::lock_guard lock(mu_);
      Transaction tx(*this);
      RefreshBoard(std::nullopt);
      tx.Commit();
    }
    // Only a file without the rule needs the write lock for it: a start never waits for a
    // writer of another process otherwise.
    bool hasRule = false;
    {
      Stmt rule(db_, "SELECT 1 FROM sqlite_master WHERE type='index' AND name='users_device'");
      hasRule = rule.Step();
    }
    if (!hasRule) ExecScript(kOneAccountPerDevice);
  }
  ~SqliteStorage() override {
    readers_.Clear();
    cached_.clear();  // statements first: a connection with statements does not close
    sqlite3_close(db_);
  }

  bool InsertUser(const UserRecord& u) override {
    std::lock_guard lock(mu_);
    // The order matters: lock, transaction, then statements. They are destroyed in reverse, so an
    // early return finalizes the statements, rolls back and only then lets the next writer in.
    Transaction tx(*this);
    // A user id must not name a registered device: both are node keys under "Users".
    Stmt dev(db_, "SELECT 1 FROM devices WHERE id=?1");
    if (dev.Bind(1, u.id).Step()) return false;
    Stmt s(db_,
           "INSERT INTO users(id,email,email_key,password_hash,verified,anonymous,device_id,"
           "created) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    s.Bind(1, u.id).Bind(2, u.email);
    // NULL rather than an empty string, since users_email leaves NULL out and so allows many users
    // without a key.
    if (u.emailKey.empty())
      s.Bind(3, std::optional<std::string>());
    else
      s.Bind(3, u.emailKey);
    s.Bind(4, u.passwordHash).Bind(5, u.verified).Bind(6, u.anonymous).Bind(7, u.deviceId);
    s.Bind(8, u.created);
    if (!s.Exec()) return false;
    tx.Commit();
    return true;
  }

  std::optional<UserRecord> FindUserById(const std::string& id) override {
    auto r = Reader();
    return FindUser(*r, "id", id);
  }
  std::optional<UserRecord> FindUserByEmailKey(const std::string& key) override {
    auto r = Reader();
    return FindUser(*r, "email_key", key);
  }

  void SetVerified(const std::string& userId) override {
    std::lock_guard lock(mu_);
    // The temporary Stmt lives to the end of the full expression, so the chained calls work on it,
    // and it is finalized before mu_ is released.
    Stmt(db_, "UPDATE users SET verified=1 WHERE id=?1").Bind(1, userId).Exec();
  }

  void DeleteUser(const std::string& userId) override {
    std::lock_guard lock(mu_);
    Transaction tx(*this);
    Stmt(db_, "DELETE FROM users WHERE id=?1").Bind(1, userId).Exec();
    Stmt(db_, "DELETE FROM sessions WHERE user_id=?1").Bind(1, userId).Exec();
    Stmt(db_, "DELETE FROM codes WHERE user_id=?1").Bind(1, userId).Exec();
    Stmt(db_, "UPDATE devices SET user_id='' WHERE user_id=?1").Bind(1, userId).Exec();
    tx.Commit();
  }

  bool InsertDevice(const DeviceRecord& d) override {
    std::lock_guard lock(mu_);
    Transaction tx(*this);
    Stmt user(db_, "SELECT 1 FROM users WHERE id=?1");
    if (user.Bind(1, d.id).Step()) return false;
    Stmt s(db_, "INSERT INTO devices(id,secret_hash,user_id) VALUES(?1,?2,?3)");
    if (!s.Bind(1, d.id).Bind(2, d.secretHash).Bind(3, d.userId).Exec()) return false;
    tx.Commit();
    return true;
  }

  std::optional<DeviceRecord> FindDevice(const std::string& id) override {
    auto r = Reader();
    Stmt& s = r->Cached("SELECT id,secret_hash,user_id FROM devices WHERE id=?1");
    if (!s.Bind(1, id).Step()) return std::nullopt;
    return DeviceRecord{s.Text(0), s.Text(1), s.Text(2)};
  }

  UserRecord BindDeviceUser(const std::string& deviceId, const UserRecord& fresh) override {
    std::lock_guard lock(mu_);
    Transaction tx(*this);  // BEGIN IMMEDIATE: other processes on the file wait too
    Stmt dev(db_,
             "SELECT u.id,u.email,coalesce(u.email_key,''),u.password_hash,u.verified,"
             "u.anonymous,u.device_id,u.created FROM devices d LEFT JOIN users u ON u.id=d.user_id "
             "WHERE d.id=?1");
    if (!dev.Bind(1, deviceId).Step()) throw std::runtime_error("unknown device");
    if (!dev.IsNull(0))
      return UserRecord{dev.Text(0),     dev.Text(1),     dev.Text(2), dev.Text(3),
                        dev.Int(4) != 0, dev.Int(5) != 0, dev.Text(6), dev.Int(7)};
    Stmt ins(db_,
             "INSERT INTO users(id,email,email_key,password_hash,verified,anonymous,device_id,"
             "created) VALUES(?1,'',NULL,'',0,1,?2,?3)");
    if (!ins.Bind(1, fresh.id).Bind(2, deviceId).Bind(3, fresh.created).Exec())
      throw std::runtime_error("the device's account could not be created");
    Stmt(db_, "UPDATE devices SET user_id=?2 WHERE id=?1")
        .Bind(1, deviceId)
        .Bind(2, fresh.id)
        .Exec();
    tx.Commit();
    return fresh;
  }

  void InsertSession(const SessionRecord& r) override {
    std::lock_guard lock(mu_);
    Stmt s(db_,
           "INSERT INTO sessions(token_hash,user_id,family,kind,expires,used) "
           "VALUES(?1,?2,?3,?4,?5,?6)");
    s.Bind(1, r.tokenHash).Bind(2, r.userId).Bind(3, r.family).Bind(4, static_cast<int>(r.kind));
    if (!s.Bind(5, r.expires).Bind(6, r.used).Exec())
      throw std::runtime_error("session token collision");
  }

  std::optional<SessionRecord> FindSession(const std::string& tokenHash) override {
    auto r = Reader();
    Stmt& s = r->Cached(
        "SELECT token_hash,user_id,family,kind,expires,used FROM sessions WHERE token_hash=?1");
    if (!s.Bind(1, tokenHash).Step()) return std::nullopt;
    return SessionRecord{s.Text(0), s.Text(1),    s.Text(2), static_cast<SessionKind>(s.Int(3)),
                         s.Int(4),  s.Int(5) != 0};
  }

  bool MarkSessionUsed(const std::string& tokenHash) override {
    std::lock_guard lock(mu_);
    Stmt(db_, "UPDATE sessions SET used=1 WHERE token_hash=?1 AND used=0")
        .Bind(1, tokenHash)
        .Exec();
    // Reads the count of the last write on db_, so it has to run before mu_ is released, or
    // another call's update could answer. The count is 0 when the token is unknown or already
    // used.
    return sqlite3_changes(db_) == 1;
  }

  void DeleteFamily(const std::string& family) override {
    std::lock_guard lock(mu_);
    Stmt(db_, "DELETE FROM sessions WHERE family=?1").Bind(1, family).Exec();
  }
  void DeleteUserSessions(const std::string& userId) override {
    std::lock_guard lock(mu_);
    Stmt(db_, "DELETE FROM sessions WHERE user_id=?1").Bind(1, userId).Exec();
  }
  std::size_t DeleteExpired(std::int64_t now, std::size_t limit) override {
    std::size_t dropped = 0;
    auto batch = [&](const char* sql, std::int64_t before) {
      std::lock_guard lock(mu_);
      Stmt(db_, sql).Bind(1, before).Bind(2, static_cast<std::int64_t>(limit)).Exec();
      dropped += static_cast<std::size_t>(sqlite3_changes(db_));
    };
    batch("DELETE FROM codes WHERE rowid IN (SELECT rowid FROM codes WHERE expires<=?1 LIMIT ?2)",
          now);
    // Used refresh tokens stay until they expire, so that their reuse is recognised.
    batch(
        "DELETE FROM sessions WHERE rowid IN "
        "(SELECT rowid FROM sessions WHERE expires<=?1 LIMIT ?2)",
        now);
    batch("DELETE FROM failures WHERE rowid IN (SELECT rowid FROM failures WHERE at<=?1 LIMIT ?2)",
          now - kKeepFailuresSeconds);
    return dropped;
  }

  void InsertCode(const std::string& codeHash, const std::string& userId,
                  std::int64_t expires) override {
    std::lock_guard lock(mu_);
    Stmt(db_, "INSERT INTO codes(code_hash,user_id,expires) VALUES(?1,?2,?3)")
        .Bind(1, codeHash)
        .Bind(2, userId)
        .Bind(3, expires)
        .Exec();
  }

  std::optional<std::string> ConsumeCode(const std::string& codeHash, std::int64_t now) override {
    std::lock_guard lock(mu_);
    Transaction tx(*this);
    Stmt s(db_, "SELECT user_id FROM codes WHERE code_hash=?1 AND expires>?2");
    // No second caller can use the code between this SELECT and the DELETE, as mu_ is held and
    // BEGIN IMMEDIATE keeps other connections from writing. A code whose expiry equals `now` is
    // refused. The DELETE goes by user, so the user's other codes end with this one.
    if (!s.Bind(1, codeHash).Bind(2, now).Step()) return std::nullopt;
    std::string user = s.Text(0);
    Stmt(db_, "DELETE FROM codes WHERE user_id=?1").Bind(1, user).Exec();
    tx.Commit();
    return user;
  }

  void RecordFailure(const std::string& scope, std::int64_t now) override {
    std::lock_guard lock(mu_);
    Stmt(db_, "INSERT INTO failures(scope,at) VALUES(?1,?2)").Bind(1, scope).Bind(2, now).Exec();
  }
  int CountFailures(const std::string& scope, std::int64_t since) override {
    std::lock_guard lock(mu_);
    Stmt(db_, "DELETE FROM failures WHERE scope=?1 AND at<?2").Bind(1, scope).Bind(2, since).Exec();
    Stmt s(db_, "SELECT count(*) FROM failures WHERE scope=?1");
    s.Bind(1, scope).Step();
    return static_cast<int>(s.Int(0));
  }
  void ClearFailures(const std::string& scope) override {
    std::lock_guard lock(mu_);
    Stmt(db_, "DELETE FROM failures WHERE scope=?1").Bind(1, scope).Exec();
  }
  bool ReserveAttempt(const std::string& scope, std::int64_t now, std::int64_t since,
                      int limit) override {
    std::lock_guard lock(mu_);
    Transaction tx(*this);
    Stmt(db_, "DELETE FROM failures WHERE scope=?1 AND at<?2").Bind(1, scope).Bind(2, since).Exec();
    Stmt count(db_, "SELECT count(*) FROM failures WHERE scope=?1");
    count.Bind(1, scope).Step();
    bool room = count.Int(0) < limit;
    if (room)
      Stmt(db_, "INSERT INTO failures(scope,at) VALUES(?1,?2)").Bind(1, scope).Bind(2, now).Exec();
    tx.Commit();
    return room;
  }
  void ReleaseAttempt(const std::string& scope, std::int64_t at) override {
    std::lock_guard lock(mu_);
    Stmt(db_,
         "DELETE FROM failures WHERE rowid=(SELECT rowid FROM failures WHERE scope=?1 AND at=?2 "
         "LIMIT 1)")
        .Bind(1, scope)
        .Bind(2, at)
        .Exec();
  }

  std::vector<std::pair<std::string, std::string>> ReadSubtree(const std::string& path) override {
    auto r = Reader();
    std::vector<std::pair<std::string, std::string>> out;
    // Sorting by path puts a node before its descendants, as "a" is a prefix of "a/b". Objects
    // have a NULL json and come out with an empty string.
    Stmt& s = r->Cached(path.empty() ? "SELECT path,json FROM nodes ORDER BY path"
                                     : "SELECT path,json FROM nodes WHERE path=?1 OR "
                                       "(path>=?2 AND path<?3) ORDER BY path");
    if (!path.empty()) s.Bind(1, path).Bind(2, path + "/").Bind(3, path + "0");
    while (s.Step()) out.emplace_back(s.Text(0), s.IsNull(1) ? std::string() : s.Text(1));
    return out;
  }

  void ApplyWrite(const TreeWrite& write) override {
    std::lock_guard lock(mu_);
    Transaction tx(*this);
    // A few statements per write, not several per child.
    const auto limit =
        static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    const std::size_t setsPerStatement = std::min<std::size_t>(200, limit / 3);
    const std::size_t rowsPerStatement = std::min<std::size_t>(200, limit / 13);
    Stmt prune(db_,
               "DELETE FROM nodes WHERE path=?1 AND rank=5 AND "
               "NOT EXISTS(SELECT 1 FROM nodes c WHERE c.parent=?1)");
    for (auto& b : PlanWrite(write)) {
      if (b.root) Stmt(db_, "DELETE FROM nodes").Exec();
      for (std::size_t at = 0; at < b.cleared.size(); at += setsPerStatement)
        DeleteSubtrees(b, at, std::min(b.cleared.size(), at + setsPerStatement));
      // A node without children does not exist in a tree database.
      for (auto& a : b.prune) {
        prune.Bind(1, a).Exec();
        prune.Reset();
      }
      for (std::size_t at = 0; at < b.ancestors.size(); at += rowsPerStatement)
        WriteRows(b.ancestors, at, std::min(b.ancestors.size(), at + rowsPerStatement), false);
      for (std::size_t at = 0; at < b.rows.size(); at += rowsPerStatement)
        WriteRows(b.rows, at, std::min(b.rows.size(), at + rowsPerStatement), true);
    }
    RefreshBoard(BoardKeysOf(write));
    tx.Commit();
  }

  BoardPage ReadBoard(const std::string& scoreChild, std::size_t limit,
                      const std::optional<std::string>& ownKey) override {
    auto r = Reader();
    BoardPage page;
    r->Exec("BEGIN");  // the page and the rank from one snapshot
    Stmt& top = r->Cached(
        "SELECT key,name,score FROM board WHERE child=?1 "
        "ORDER BY rank DESC,num DESC,txt DESC,key_class DESC,key_int DESC,key DESC LIMIT ?2");
    top.Bind(1, scoreChild).Bind(2, static_cast<std::int64_t>(limit));
    while (top.Step()) page.top.push_back({top.Text(0), top.Text(1), top.Text(2)});
    if (ownKey) {
      // Those after it in the order, in three index ranges: a higher rank, a higher value, and
      // the same value with a later key.
      Stmt& own = r->Cached(
          "SELECT key,name,score,"
          "(SELECT count(*) FROM board b WHERE b.child=o.child AND b.rank>o.rank)+"
          "(SELECT count(*) FROM board b WHERE b.child=o.child AND b.rank=o.rank AND "
          "b.num>o.num)+"
          "(SELECT count(*) FROM board b WHERE b.child=o.child AND b.rank=o.rank AND "
          "b.num=o.num AND (b.txt,b.key_class,b.key_int,b.key)>(o.txt,o.key_class,o.key_int,"
          "o.key)) FROM board o WHERE child=?1 AND key=?2");
      own.Bind(1, scoreChild).Bind(2, *ownKey);
      if (own.Step()) {
        page.own = BoardRow{own.Text(0), own.Text(1), own.Text(2)};
        page.ownRank = own.Int(3) + 1;
      }
    }
    r->Exec("COMMIT");
    return page;
  }

  std::vector<std::string> OrderedChildKeys(const std::string& path,
                                            const std::string& child) override {
    auto r = Reader();
    std::vector<std::string> children, having;
    r->Exec("BEGIN");  // both from one snapshot
    Stmt& all =
        r->Cached("SELECT name FROM nodes WHERE parent=?1 ORDER BY key_class, key_int, name");
    all.Bind(1, path);
    while (all.Step()) children.push_back(all.Text(0));
    // Those with the ordering child by its value and their key, walking the ordering index.
    Stmt& with = r->Cached(
        "SELECT parent_name FROM nodes WHERE grandparent=?1 AND name=?2 "
        "ORDER BY rank, num, txt, parent_key_class, parent_key_int, parent_name");
    // `all` stays valid beside `with`, because the reader's Cached does not empty its map, unlike
    // the writer's.
    with.Bind(1, path).Bind(2, child);
    while (with.Step()) having.push_back(with.Text(0));
    r->Exec("COMMIT");
    // Children a, b, c with `having` c, a come out as b, c, a: those without the ordering child
    // lead, in key order.
    return OrderChildren(children, std::move(having));
  }

  std::vector<Grandchild> ReadGrandchildren(const std::string& path,
                                            const std::vector<std::string>& names) override {
    auto r = Reader();
    std::vector<Grandchild> out;
    // Ranks 1 to 4 leave out the objects, which have rank 5 and a NULL json. The result is grouped
    // in the order of `names`, with no promised order inside a group, and a name given twice
    // yields its rows twice.
    Stmt& s = r->Cached(
        "SELECT parent_name,name,json FROM nodes WHERE grandparent=?1 AND name=?2 "
        "AND rank BETWEEN 1 AND 4");
    for (auto& n : names) {
      s.Bind(1, path).Bind(2, n);
      while (s.Step()) out.push_back({s.Text(0), s.Text(1), s.Text(2)});
      s.Reset();
    }
    return out;
  }

  bool Healthy(std::chrono::milliseconds timeout) override {
    // A connection of its own: the file must still be there and readable.
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_busy_timeout(db, static_cast<int>(timeout.count()));
      ok = sqlite3_exec(db, "SELECT count(*) FROM users WHERE id=''", nullptr, nullptr, nullptr) ==
           SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
  }

  void CountImpression(const std::string& gameId, const std::string& adUnitId,
                       const std::string& creativeId, const std::string& event,
                       bool test) override {
    std::lock_guard lock(mu_);
    Stmt s(db_,
           "INSERT INTO impressions(game_id,ad_unit_id,creative_id,event,test,count) "
           "VALUES(?1,?2,?3,?4,?5,1) ON CONFLICT(game_id,ad_unit_id,creative_id,event,test) "
           "DO UPDATE SET count=count+1");
    s.Bind(1, gameId).Bind(2, adUnitId).Bind(3, creativeId).Bind(4, event).Bind(5, test).Exec();
  }

  std::int64_t ImpressionCount(const std::string& gameId, const std::string& adUnitId,
                               const std::string& event) override {
    auto r = Reader();
    Stmt& s = r->Cached(
        "SELECT coalesce(sum(count),0) FROM impressions WHERE game_id=?1 AND ad_unit_id=?2 "
        "AND event=?3");
    s.Bind(1, gameId).Bind(2, adUnitId).Bind(3, event).Step();
    return s.Int(0);
  }

 private:
  // Rolls back unless committed; the callers hold mu_.
  class Transaction {
   public:
    // IMMEDIATE takes the write lock here, so waiting for another process happens before anything
    // is read or written. A plain BEGIN would take it at the first write, and that step can fail
    // when the data read before has changed meanwhile.
    explicit Transaction(SqliteStorage& st) : st_(st) { st_.ExecScript("BEGIN IMMEDIATE"); }
    // Errors are ignored, since a destructor must not throw. A Commit that throws also ends up
    // here, as done_ is not set yet.
    ~Transaction() {
      if (!done_) sqlite3_exec(st_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
      st_.ExecScript("COMMIT");
      done_ = true;
    }

   private:
    SqliteStorage& st_;
    bool done_ = false;
  };

  // The statements of tree writes come in few shapes, and preparing a long one costs about as
  // much as running it. Reset for new bindings.
  Stmt& Cached(const std::string& sql) {
    // A full map is emptied as a whole, which destroys statements handed out earlier: use the
    // reference before the next call to Cached and do not keep it. The caller must hold mu_.
    auto it = cached_.find(sql);
    if (it == cached_.end()) {
      if (cached_.size() >= 64) cached_.clear();
      it = cached_.emplace(sql, std::make_unique<Stmt>(db_, sql.c_str())).first;
    }
    it->second->Reset();
    return *it->second;
  }

  // Drops the descendants of the sets [from, to) of the batch, and those removed themselves.
  void DeleteSubtrees(const WriteBatch& b, std::size_t from, std::size_t to) {
    std::vector<std::string> params;
    // Plain "?" in order: SQLite looks numbered ones up in a list, quadratic in their count.
    Stmt& del = Cached(DeleteSubtreesSql(b, from, to, [&](std::string v) {
      params.push_back(std::move(v));
      return std::string("?");
    }));
    // DeleteSubtreesSql has by now passed its values to the callback, so `params` is complete and
    // the first value goes to parameter 1.
    for (std::size_t i = 0; i < params.size(); ++i) del.Bind(static_cast<int>(i + 1), params[i]);
    del.Exec();
  }

  // Writes rows [from, to): with their values, replacing rows at the same paths, or as objects,
  // turning scalars at those paths into objects and leaving objects as they are.
  void WriteRows(const std::vector<TreeRow>& rows, std::size_t from, std::size_t to,
                 bool withValue) {
    // The text depends on just the row count and withValue, so writes of equal size share one
    // cached statement. An object row binds nine columns and has rank 5 and the NULLs written into
    // the text.
    const int width = withValue ? 13 : 9;
    std::string sql =
        "INSERT INTO nodes(path,parent,grandparent,name,key_class,key_int,parent_name,"
        "parent_key_class,parent_key_int,rank,num,txt,json) VALUES ";
    for (std::size_t i = from; i < to; ++i) {
      sql += i == from ? "(?" : ",(?";
      for (int k = 2; k <= width; ++k) sql += ",?";
      sql += withValue ? ")" : ",5,NULL,NULL,NULL)";
    }
    // Every other column follows from the path.
    // An unchanged row is left alone: the game sends its whole record every time, and an
    // untouched row costs no page writes in the table and its two indexes.
    sql += withValue ? " ON CONFLICT(path) DO UPDATE SET rank=excluded.rank,num=excluded.num,"
                       "txt=excluded.txt,json=excluded.json WHERE rank IS NOT excluded.rank OR "
                       "num IS NOT excluded.num OR txt IS NOT excluded.txt OR "
                       "json IS NOT excluded.json"
                     : " ON CONFLICT(path) DO UPDATE SET rank=5,num=NULL,txt=NULL,json=NULL "
                       "WHERE rank<>5";
    // IS NOT, used above, compares NULLs as values; with <> a change from or to NULL would be
    // taken for no change and lost.
    Stmt& ins = Cached(sql);
    for (std::size_t i = from; i < to; ++i) {
      const auto& r = rows[i];
      // The number of parameters before this row: for the third row with 13 columns it is 26, so
      // its path is parameter 27 and its json 39. The binding order must follow the column list
      // above.
      const int o = static_cast<int>(i - from) * width;
      ins.Bind(o + 1, r.path).Bind(o + 2, *r.parent).Bind(o + 3, r.grandparent);
      ins.Bind(o + 4, r.name).Bind(o + 5, r.keyClass).Bind(o + 6, r.keyInt);
      ins.Bind(o + 7, r.parentName).Bind(o + 8, r.parentKeyClass).Bind(o + 9, r.parentKeyInt);
      if (withValue)
        ins.Bind(o + 10, r.rank).Bind(o + 11, r.num).Bind(o + 12, r.text).Bind(o + 13, r.json);
    }
    ins.Exec();
  }

  // Brings the leaderboard entries of the player nodes `keys` (all: none given) in line with
  // the nodes. The caller holds mu_ and a transaction.
  void RefreshBoard(const std::optional<std::set<std::string>>& keys) {
    static const std::string kSelect =
        "SELECT s.name,s.parent_name,s.parent_key_class,s.parent_key_int,s.rank,"
        "coalesce(s.num,0),coalesce(s.txt,''),n.json,s.json,n.rank FROM nodes s "
        "JOIN nodes n ON n.path=s.parent||'/UserName' WHERE s.grandparent='Users' AND "
        "s.name IN ('TotalScoreEasy','TotalScoreMedium','TotalScoreHard')";
    Stmt ins(db_,
             "INSERT INTO board(child,key,key_class,key_int,rank,num,txt,name,score) "
             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    auto add = [&](Stmt& s) {
      while (s.Step()) {
        if (!IsBoardName(static_cast<int>(s.Int(9)), s.Text(7)) ||
            !BoardScore(static_cast<int>(s.Int(4)), s.Text(8)))
          continue;
        ins.Bind(1, s.Text(0)).Bind(2, s.Text(1)).Bind(3, s.Int(2)).Bind(4, s.Int(3));
        ins.Bind(5, s.Int(4)).Bind(6, std::optional<double>(s.Real(5))).Bind(7, s.Text(6));
        ins.Bind(8, s.Text(7)).Bind(9, s.Text(8)).Exec();
        ins.Reset();
      }
    };
    if (!keys) {
      Stmt(db_, "DELETE FROM board").Exec();
      Stmt all(db_, kSelect.c_str());
      add(all);
      return;
    }
    // The score children named: the primary key (child, key) serves it; the key alone is a
    // scan of every entry.
    Stmt del(db_,
             "DELETE FROM board WHERE child IN ('TotalScoreEasy','TotalScoreMedium',"
             "'TotalScoreHard') AND key=?1");
    // Through the node's children: SQLite would take the score index for its two equalities
    // and walk every player's score for each write.
    static const std::string kOne =
        std::string(kSelect).replace(kSelect.find("FROM nodes s "), 13,
                                     "FROM nodes s INDEXED BY nodes_children ") +
        " AND s.parent=?1";
    Stmt one(db_, kOne.c_str());
    for (auto& k : *keys) {
      del.Bind(1, k).Exec();
      del.Reset();
      one.Bind(1, "Users/" + k);
      add(one);
      one.Reset();
    }
  }

  void ExecScript(const char* sql) {
    char* err = nullptr;
    if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
      std::string msg = err ? err : "unknown";
      sqlite3_free(err);
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw StorageUnavailable("sqlite: " + msg);
      throw std::runtime_error("sqlite: " + msg);
    }
  }

  // A connection that only reads, with its own prepared statements. In WAL mode readers run
  // side by side and beside the writer, each seeing the last commit when its statement starts.
  class ReadConnection {
   public:
    explicit ReadConnection(const std::string& file) {
      if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                          nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + file + ": " + msg);
      }
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
      sqlite3_exec(db_, "PRAGMA query_only=1; PRAGMA mmap_size=268435456;", nullptr, nullptr,
                   nullptr);
    }
    ~ReadConnection() {
      cached_.clear();
      sqlite3_close(db_);
    }
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    Stmt& Cached(const std::string& sql) {
      auto it = cached_.find(sql);
      if (it == cached_.end())
        it = cached_.emplace(sql, std::make_unique<Stmt>(db_, sql.c_str())).first;
      it->second->Reset();
      return *it->second;
    }
    // A statement left on a row would keep its snapshot, and the WAL could not be checkpointed.
    void Done() {
      // The pool calls this through its release function before the connection is lent again.
      // Autocommit is off when OrderedChildKeys has thrown between BEGIN and COMMIT; without the
      // rollback a later BEGIN on this connection would fail.
      for (auto& [sql, stmt] : cached_) stmt->Reset();
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Exec(const char* sql) {
      if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }

   private:
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<Stmt>> cached_;  // few fixed shapes
  };

 public:
  PoolUse ConnectionsInUse() override { return {readers_.InUse(), readers_.Max()}; }

 private:
  ConnectionPool<ReadConnection>::Lease Reader() { return readers_.Take(); }

  std::optional<UserRecord> FindUser(ReadConnection& r, const std::string& column,
                                     const std::string& value) {
    std::string sql =
        "SELECT id,email,coalesce(email_key,''),password_hash,verified,anonymous,device_id,"
        "created FROM users WHERE " +
        column + "=?1";  // column is one of two fixed names, never input
    // The two column names give two texts, so a reader holds at most two statements for this.
    // Looking up an empty email_key finds no one, as users without a key have NULL there.
    Stmt& s = r.Cached(sql);
    if (!s.Bind(1, value).Step()) return std::nullopt;
    return UserRecord{s.Text(0),     s.Text(1),     s.Text(2), s.Text(3),
                      s.Int(4) != 0, s.Int(5) != 0, s.Text(6), s.Int(7)};
  }

  std::string file_;
  sqlite3* db_ = nullptr;  // the one writer
  // Not recursive: a method that holds it must not call another public method that takes it.
  std::mutex mu_;          // guards db_ and cached_
  std::map<std::string, std::unique_ptr<Stmt>> cached_;
  // As many as calls read at once, which the request workers bound.
  ConnectionPool<ReadConnection> readers_{
      [this] { return std::make_unique<ReadConnection>(file_); }, 64,
      [](ReadConnection& c) { c.Done(); }};
};

}  // namespace

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& file) {
  return std::make_unique<SqliteStorage>(file);
}

std::unique_ptr<Storage> OpenStorage(const std::string& url, std::chrono::milliseconds timeout,
                                     std::size_t pgConnections) {
  // SQLite's waits are for the file's lock, bounded by its busy timeout.
  if (url.rfind("sqlite:", 0) == 0) return OpenSqliteStorage(url.substr(7));
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
    return OpenPgStorage(url, timeout, pgConnections);
  return OpenSqliteStorage(url);
}

}  // namespace tf::cloud
