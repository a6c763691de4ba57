#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "cloud/storage/ChildOrder.h"
#include "cloud/storage/ConnectionPool.h"
#include "cloud/storage/Storage.h"
#include "cloud/storage/WritePlan.h"

namespace tf::cloud {

namespace {

// Keys and texts compare byte-wise ("C"), as the tree order and the subtree ranges require.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id TEXT COLLATE "C" PRIMARY KEY, email TEXT NOT NULL, email_key TEXT COLLATE "C",
  password_hash TEXT NOT NULL, verified INTEGER NOT NULL, anonymous INTEGER NOT NULL,
  device_id TEXT NOT NULL, created BIGINT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS users_email ON users(email_key) WHERE email_key IS NOT NULL;
CREATE TABLE IF NOT EXISTS devices(id TEXT COLLATE "C" PRIMARY KEY, secret_hash TEXT NOT NULL,
  user_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,
  family TEXT NOT NULL, kind INTEGER NOT NULL, expires BIGINT NOT NULL, used INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE INDEX IF NOT EXISTS sessions_family ON sessions(family);
CREATE TABLE IF NOT EXISTS codes(code_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,
  expires BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS codes_user ON codes(user_id);
CREATE TABLE IF NOT EXISTS failures(scope TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS failures_scope ON failures(scope, at);
CREATE INDEX IF NOT EXISTS sessions_expires ON sessions(expires);
CREATE INDEX IF NOT EXISTS codes_expires ON codes(expires);
CREATE INDEX IF NOT EXISTS failures_at ON failures(at);
CREATE TABLE IF NOT EXISTS nodes(
  path TEXT COLLATE "C" PRIMARY KEY, parent TEXT COLLATE "C" NOT NULL,
  grandparent TEXT COLLATE "C", name TEXT COLLATE "C" NOT NULL,
  key_class INTEGER NOT NULL, key_int BIGINT NOT NULL, parent_name TEXT COLLATE "C" NOT NULL,
  parent_key_class INTEGER NOT NULL, parent_key_int BIGINT NOT NULL,
  rank INTEGER NOT NULL, num DOUBLE PRECISION, txt TEXT COLLATE "C", json TEXT);
CREATE INDEX IF NOT EXISTS nodes_children ON nodes(parent, key_class, key_int, name);
CREATE INDEX IF NOT EXISTS nodes_order ON nodes(grandparent, name, rank, num, txt,
  parent_key_class, parent_key_int, parent_name);
CREATE TABLE IF NOT EXISTS board(child TEXT COLLATE "C" NOT NULL, key TEXT COLLATE "C" NOT NULL,
  key_class INTEGER NOT NULL, key_int BIGINT NOT NULL, rank INTEGER NOT NULL,
  num DOUBLE PRECISION NOT NULL, txt TEXT COLLATE "C" NOT NULL, name TEXT NOT NULL,
  score TEXT NOT NULL, PRIMARY KEY(child, key));
CREATE INDEX IF NOT EXISTS board_order ON board(child, rank, num, txt, key_class, key_int, key);
CREATE TABLE IF NOT EXISTS impressions(game_id TEXT NOT NULL, ad_unit_id TEXT NOT NULL,
  creative_id TEXT NOT NULL, event TEXT NOT NULL, test INTEGER NOT NULL, count BIGINT NOT NULL,
  PRIMARY KEY(game_id, ad_unit_id, creative_id, event, test));
)sql";

// The leaderboard entries of player nodes (BoardEntry.h), made from the nodes: a scalar name and
// a score whose text is a 32-bit integer, as IsBoardName and BoardScore decide it. The text
// checks run in a CASE, so that a cast only ever sees digits.
constexpr const char* kBoardSelect =
    "SELECT s.name,s.parent_name,s.parent_key_class,s.parent_key_int,s.rank,coalesce(s.num,0),"
    "coalesce(s.txt,''),n.json,s.json FROM nodes s JOIN nodes n ON n.path=s.parent||'/UserName' "
    "WHERE s.grandparent='Users' AND "
    "s.name IN ('TotalScoreEasy','TotalScoreMedium','TotalScoreHard') AND "
    "n.rank BETWEEN 1 AND 4 AND octet_length(n.json)<=6146 AND octet_length(s.json)<=6146 AND "
    "CASE WHEN s.rank=3 AND s.json ~ '^-?[0-9]+$' THEN s.json::numeric "
    "WHEN s.rank=4 AND s.txt ~ '^[-+]?[0-9]+$' THEN s.txt::numeric END "
    "BETWEEN -2147483648 AND 2147483647";

// Parameters travel as text; none is ever pasted into SQL.
using Param = std::optional<std::string>;

Param P(const std::string& s) {
  return s;
}
Param P(std::int64_t v) {
  return std::to_string(v);
}
Param P(int v) {
  return std::to_string(v);
}
Param P(bool v) {
  return std::string(v ? "1" : "0");
}
Param P(const std::optional<std::string>& v) {
  return v;
}

// A list as one array parameter in PostgreSQL's text form, built element by element: every
// element quoted, with backslashes and quotes escaped, so no value can end its element or the
// array. Written straight into one text, since a write's columns hold hundreds of elements.
class ArrayText {
 public:
  ArrayText() : text_("{") {}
  void Add(std::string_view value) {
    Separate();
    text_ += '"';
    // One pass over the bytes (find_first_of would search the set once per byte).
    std::size_t from = 0;
    for (std::size_t i = 0; i < value.size(); ++i)
      if (value[i] == '"' || value[i] == '\\') {
        text_.append(value, from, i - from);
        text_ += '\\';
        from = i;  // the quote or backslash itself goes with the next piece
      }
    text_.append(value, from);
    text_ += '"';
  }
  void Add(const std::optional<std::string>& value) {
    if (value) return Add(std::string_view(*value));
    Separate();
    text_ += "NULL";
  }
  void Add(const std::string& value) { Add(std::string_view(value)); }
  template <typename Number>
  requires std::is_arithmetic_v<Number>
  void Add(Number value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);  // doubles: shortest exact form
    Add(std::string_view(buf, static_cast<std::size_t>(end - buf)));
  }
  void Add(const std::optional<double>& value) {
    if (value) return Add(*value);
    Separate();
    text_ += "NULL";
  }
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }
  Param Done() && {
    text_ += '}';
    return std::move(text_);
  }

 private:
  void Separate() {
    if (text_.size() > 1) text_ += ',';
  }
  std::string text_;
};

template <typename T>
Param ArrayParam(const std::vector<T>& list) {
  ArrayText out;
  for (const auto& v : list) out.Add(v);
  return std::move(out).Done();
}

// Owns one PGresult and clears it once. Moving leaves null behind, and PQclear ignores null, so a
// moved-from Result can be destroyed without harm. Text copies out of libpq's buffer, so the
// strings it returns outlive the Result.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  int Rows() const { return PQntuples(r_); }
  // SQL NULL comes back as an empty string, because PQgetvalue gives an empty string for it; call
  // IsNull first where the two must differ.
  std::string Text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), PQgetlength(r_, row, col));
  }
  bool IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }
  int Changed() const {
    const char* n = PQcmdTuples(r_);
    return n && *n ? std::atoi(n) : 0;
  }

 private:
  PGresult* r_;
};

// A statement that runs longer is cancelled by the server (503). Settings in the URL win;
// these also hold after a reconnection.
const char* const kConnectKeys[] = {"connect_timeout", "options", "dbname", nullptr};
const char* const kConnectValues[] = {"10", "-c statement_timeout=10000", nullptr, nullptr};

// Waits for the connection's socket until `deadline`; false when it passed first.
bool WaitFor(PGconn* c, bool forWriting, std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  pollfd p{PQsocket(c), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  return left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0;
}

// Connects without blocking past `timeout`: a frozen server accepts the connection in the
// kernel and then answers nothing. A failed or late connection comes back as null.
PGconn* Connect(const std::string& url, std::chrono::milliseconds timeout) {
  const char* values[] = {kConnectValues[0], kConnectValues[1], url.c_str(), nullptr};
  PGconn* c = PQconnectStartParams(kConnectKeys, values, 1);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!c || PQstatus(c) == CONNECTION_BAD) return c;
  for (auto state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK; state = PQconnectPoll(c))
    if (state == PGRES_POLLING_FAILED || !WaitFor(c, state == PGRES_POLLING_WRITING, deadline)) {
      if (state != PGRES_POLLING_FAILED) {
        PQfinish(c);
        return nullptr;
      }
      break;
    }
  return c;
}

// Failures of reaching the server, or of its time limits: the caller may try again later.
bool IsUnavailable(const char* state) {
  if (!state) return true;  // no answer at all: the connection broke
  std::string_view s = state;
  return s.starts_with("08") || s == "57014" || s == "57P01" || s == "57P02" || s == "57P03" ||
         s == "53300" || s == "55P03";
}

// One connection. Not safe for concurrent use: PgStorage lends each to one call at a time.
struct Conn {
  Conn(const std::string& url, std::chrono::milliseconds timeout,
       std::atomic<std::size_t>& mostPrepared)
      : url(url), timeout(timeout), raw(Connect(url, timeout)), mostPrepared(mostPrepared) {
    if (PQstatus(raw) != CONNECTION_OK) {
      std::string msg = raw ? PQerrorMessage(raw) : "no answer in time";
      PQfinish(raw);
      throw StorageUnavailable("cannot connect to PostgreSQL: " + msg);
    }
    Exec("SET client_min_messages TO WARNING", {});
  }
  ~Conn() { PQfinish(raw); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Every statement is prepared once per connection: parsing and planning the long statements
  // of a tree write cost more than running them. Their texts are fixed (lists travel as array
  // parameters), so each connection holds a few dozen.
  //
  // A pooled connection may have died while idle (the server restarted, an idle timeout): its
  // first statement of a call then fails without having reached the server, and runs once more
  // on a fresh connection. Later statements are not repeated, since the call's transaction is
  // gone with the connection and the caller sees the failure.
  PGresult* Run(const char* sql, const std::vector<Param>& params) {
    PGresult* r = RunOnce(sql, params);
    if (fresh && PQstatus(raw) == CONNECTION_BAD) {
      PQclear(r);
      r = RunOnce(sql, params);
    }
    fresh = false;
    return r;
  }

  PGresult* RunOnce(const char* sql, const std::vector<Param>& params) {
    if (PQstatus(raw) != CONNECTION_OK) {
      PQfinish(raw);
      raw = Connect(url, timeout);
      prepared.clear();  // a new server session knows none of them
      if (PQstatus(raw) != CONNECTION_OK) return nullptr;  // unavailable (Check)
    }
    std::vector<const char*> values;
    for (auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    const int count = static_cast<int>(values.size());
    auto it = prepared.find(std::string_view(sql));
    if (it == prepared.end()) {
      if (prepared.size() >= kMaxPrepared) {
        PQclear(PQexec(raw, "DEALLOCATE ALL"));
        prepared.clear();
      }
      std::string name = "tf" + std::to_string(++preparedCount);
      PGresult* p = Within(PQsendPrepare(raw, name.c_str(), sql, count, nullptr));
      if (PQresultStatus(p) != PGRES_COMMAND_OK) return p;
      PQclear(p);
      it = prepared.emplace(sql, std::move(name)).first;
      for (auto most = mostPrepared.load();
           prepared.size() > most && !mostPrepared.compare_exchange_weak(most, prepared.size());) {
      }
    }
    return Within(
        PQsendQueryPrepared(raw, it->second.c_str(), count, values.data(), nullptr, nullptr, 0));
  }

  // The result of the statement just sent, waiting at most `timeout` for it. The server's own
  // statement_timeout cannot end a wait on a server that is frozen; past the time the
  // connection is dropped (its state is unknown) and the call fails as unavailable.
  PGresult* Within(int sent) {
    if (!sent) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    PGresult* last = nullptr;
    while (true) {
      while (PQisBusy(raw))
        if (!WaitFor(raw, false, deadline) || !PQconsumeInput(raw)) {
          PQclear(last);
          const bool late = PQstatus(raw) == CONNECTION_OK;
          PQfinish(raw);
          raw = nullptr;
          if (late)
            throw StorageUnavailable("PostgreSQL did not answer within " +
                                     std::to_string(timeout.count()) + " ms");
          return nullptr;
        }
      PGresult* r = PQgetResult(raw);
      if (!r) return last;
      PQclear(last);
      last = r;
    }
  }

  Result Exec(const char* sql, const std::vector<Param>& params) { return Check(Run(sql, params)); }
  // False on a uniqueness conflict (the transaction is then rolled back by its Tx).
  bool TryExec(const char* sql, const std::vector<Param>& params) {
    PGresult* raw = Run(sql, params);
    auto status = PQresultStatus(raw);
    if (status == PGRES_FATAL_ERROR) {
      const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
      if (state && std::string(state) == "23505") {
        PQclear(raw);
        return false;
      }
    }
    Check(raw);
    return true;
  }
  // Only the primary message and the state go into the error: details can quote values.
  static Result Check(PGresult* raw) {
    auto status = PQresultStatus(raw);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Result(raw);
    const char* primary = PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
    std::string msg = std::string("PostgreSQL ") + (state ? state : "?") + ": " +
                      (primary ? primary : "connection failed");
    bool unavailable = IsUnavailable(state);
    PQclear(raw);
    if (unavailable) throw StorageUnavailable(msg);
    throw std::runtime_error(msg);
  }
  void Simple(const char* sql) { Check(PQexec(raw, sql)); }

  std::string url;
  std::chrono::milliseconds timeout;  // of one statement or connection, on this side
  PGconn* raw;
  bool fresh = true;  // lent out and no statement run yet
  std::atomic<std::size_t>& mostPrepared;
  // A safeguard: the statements are of fixed text and far fewer.
  static constexpr std::size_t kMaxPrepared = 256;
  // SQL text -> statement name, looked up by the text in place: a key made for each call
  // copied up to a kilobyte of statement.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> prepared;
  std::uint64_t preparedCount = 0;
};

class PgStorage final : public Storage {
 public:
  PgStorage(const std::string& url, std::chrono::milliseconds timeout, std::size_t connections)
      : url_(url),
        timeout_(timeout),
        pool_([this] { return std::make_unique<Conn>(url_, timeout_, mostPrepared_); },
              std::max<std::size_t>(connections, 1), [](Conn& c) { c.fresh = true; }) {
    auto c = Lease();
    // The schema's statements may take long once (see below); they have no time limit here.
    c->timeout = std::chrono::hours(24);
    // Several instances may start at once: one creates the schema.
    c->Exec("BEGIN", {});
    // A new index on a large table of an older schema may take a while, once.
    c->Exec("SET LOCAL statement_timeout = 0", {});
    c->Exec("SELECT pg_advisory_xact_lock(7410)", {});
    const bool hasBoard = !c->Exec("SELECT to_regclass('board')", {}).IsNull(0, 0);
    c->Simple(kSchema);
    // The refresh of some nodes' entries as one call: a function's statements run one after
    // the other, so its insert sees what its delete dropped. The delete names the score
    // children, so that it probes the primary key (child, key) instead of scanning the table.
    // PL/pgSQL keeps its statements' plans for the session; a SQL function parsed and planned
    // both on every call, which cost more than running them.
    c->Simple((std::string("CREATE OR REPLACE FUNCTION tf_refresh_board(keys text[]) RETURNS "
                           "void LANGUAGE plpgsql AS $f$ BEGIN DELETE FROM board WHERE child IN "
                           "('TotalScoreEasy','TotalScoreMedium','TotalScoreHard') AND "
                           "key=ANY(keys); "
                           "INSERT INTO board(child,key,key_class,key_int,rank,num,txt,name,"
                           "score) ") +
               kBoardSelect +
               " AND s.parent IN (SELECT 'Users/'||k FROM unnest(keys) AS k); END $f$")
                  .c_str());
    // A database from before the leaderboard's entries gets them once, from its nodes.
    if (!hasBoard)
      c->Exec((std::string("INSERT INTO board(child,key,key_class,key_int,rank,num,txt,name,"
                           "score) ") +
               kBoardSelect)
                  .c_str(),
              {});
    // A device keeps one anonymous account. Databases from before this rule may hold accounts
    // that lost the race for their device: nobody can sign in to them any more, only their
    // tokens still reached the device's node, so they go before the rule is set up.
    if (c->Exec("SELECT 1 FROM pg_indexes WHERE indexname='users_device' AND "
                "schemaname=current_schema()",
                {})
            .Rows() == 0) {
      const char* stray =
          "SELECT id FROM users u WHERE anonymous=1 AND NOT EXISTS(SELECT 1 FROM devices d "
          "WHERE d.id=u.device_id AND d.user_id=u.id)";
      c->Simple((std::string("DELETE FROM sessions WHERE user_id IN (") + stray + ")").c_str());
      c->Simple((std::string("DELETE FROM users WHERE id IN (") + stray + ")").c_str());
      c->Simple("CREATE UNIQUE INDEX users_device ON users(device_id) WHERE anonymous=1");
    }
    c->Exec("COMMIT", {});
    c->timeout = timeout_;
  }

  bool InsertUser(const UserRecord& u) override {
    auto c = Lease();
    // Must be declared after `c`: locals are destroyed in reverse order, so the rollback runs
    // while this call still holds the connection, not after another one has borrowed it.
    Tx tx(*c);
    if (c->Exec("SELECT 1 FROM devices WHERE id=$1", {P(u.id)}).Rows() > 0) return false;
    // An empty emailKey is stored as NULL, which the partial index users_email leaves out. Users
    // without a key therefore do not collide with each other, while a second user with the same
    // key makes TryExec return false. The queries for FindUser turn NULL back into an empty
    // string.
    bool ok = c->TryExec(
        "INSERT INTO users(id,email,email_key,password_hash,verified,anonymous,device_id,created)"
        " VALUES($1,$2,$3,$4,$5,$6,$7,$8)",
        {P(u.id), P(u.email), u.emailKey.empty() ? Param() : P(u.emailKey), P(u.passwordHash),
         P(u.verified), P(u.anonymous), P(u.deviceId), P(u.created)});
    if (!ok) return false;
    tx.Commit();
    return true;
  }

  std::optional<UserRecord> FindUserById(const std::string& id) override {
    auto c = Lease();
    return FindUser(
        *c,
        "SELECT id,email,coalesce(email_key,''),password_hash,verified,anonymous,device_id,"
        "created FROM users WHERE id=$1",
        id);
  }
  std::optional<UserRecord> FindUserByEmailKey(const std::string& key) override {
    auto c = Lease();
    return FindUser(
        *c,
        "SELECT id,email,coalesce(email_key,''),password_hash,verified,anonymous,device_id,"
        "created FROM users WHERE email_key=$1",
        key);
  }

  void SetVerified(const std::string& userId) override {
    auto c = Lease();
    c->Exec("UPDATE users SET verified=1 WHERE id=$1", {P(userId)});
  }

  void DeleteUser(const std::string& userId) override {
    auto c = Lease();
    Tx tx(*c);
    c->Exec("DELETE FROM users WHERE id=$1", {P(userId)});
    c->Exec("DELETE FROM sessions WHERE user_id=$1", {P(userId)});
    c->Exec("DELETE FROM codes WHERE user_id=$1", {P(userId)});
    c->Exec("UPDATE devices SET user_id='' WHERE user_id=$1", {P(userId)});
    tx.Commit();
  }

  bool InsertDevice(const DeviceRecord& d) override {
    auto c = Lease();
    Tx tx(*c);
    if (c->Exec("SELECT 1 FROM users WHERE id=$1", {P(d.id)}).Rows() > 0) return false;
    if (!c->TryExec("INSERT INTO devices(id,secret_hash,user_id) VALUES($1,$2,$3)",
                    {P(d.id), P(d.secretHash), P(d.userId)}))
      return false;
    tx.Commit();
    return true;
  }

  std::optional<DeviceRecord> FindDevice(const std::string& id) override {
    auto c = Lease();
    auto r = c->Exec("SELECT id,secret_hash,user_id FROM devices WHERE id=$1", {P(id)});
    if (r.Rows() == 0) return std::nullopt;
    return DeviceRecord{r.Text(0, 0), r.Text(0, 1), r.Text(0, 2)};
  }

  UserRecord BindDeviceUser(const std::string& deviceId, const UserRecord& fresh) override {
    auto c = Lease();
    Tx tx(*c);
    // The device's row is locked until the commit: a concurrent first sign-in of the device
    // waits here. Its account is read by a statement of its own, which sees what the sign-in
    // it waited for committed (a join under the lock would keep the older, empty match).
    auto d = c->Exec("SELECT user_id FROM devices WHERE id=$1 FOR UPDATE", {P(deviceId)});
    if (d.Rows() == 0) throw std::runtime_error("unknown device");
    if (auto current = FindUser(
            *c,
            "SELECT id,email,coalesce(email_key,''),password_hash,verified,anonymous,device_id,"
            "created FROM users WHERE id=$1",
            d.Text(0, 0)))
      return *current;
    c->Exec(
        "INSERT INTO users(id,email,email_key,password_hash,verified,anonymous,device_id,created)"
        " VALUES($1,'',NULL,'',0,1,$2,$3)",
        {P(fresh.id), P(deviceId), P(fresh.created)});
    c->Exec("UPDATE devices SET user_id=$2 WHERE id=$1", {P(deviceId), P(fresh.id)});
    tx.Commit();
    return fresh;
  }

  void InsertSession(const SessionRecord& s) override {
    auto c = Lease();
    c->Exec(
        "INSERT INTO sessions(token_hash,user_id,family,kind,expires,used) "
        "VALUES($1,$2,$3,$4,$5,$6)",
        {P(s.tokenHash), P(s.userId), P(s.family), P(static_cast<int>(s.kind)), P(s.expires),
         P(s.used)});
  }

  std::optional<SessionRecord> FindSession(const std::string& tokenHash) override {
    auto c = Lease();
    auto r = c->Exec(
        "SELECT token_hash,user_id,family,kind,expires,used FROM sessions WHERE token_hash=$1",
        {P(tokenHash)});
    if (r.Rows() == 0) return std::nullopt;
    return SessionAt(r, 0);
  }

  std::optional<SessionUser> FindSessionUser(const std::string& tokenHash) override {
    auto c = Lease();
    auto r = c->Exec(
        "SELECT s.token_hash,s.user_id,s.family,s.kind,s.expires,s.used,u.id,u.email,"
        "coalesce(u.email_key,''),u.password_hash,u.verified,u.anonymous,u.device_id,u.created "
        "FROM sessions s LEFT JOIN users u ON u.id=s.user_id WHERE s.token_hash=$1",
        {P(tokenHash)});
    if (r.Rows() == 0) return std::nullopt;
    SessionUser out{SessionAt(r, 0), std::nullopt};
    if (!r.IsNull(0, 6)) out.user = UserAt(r, 6);
    return out;
  }

  bool MarkSessionUsed(const std::string& tokenHash) override {
    auto c = Lease();
    // The test used=0 is part of the update, so when two calls race for one token the row lock
    // lets the first change it, and the second then matches no row. Just one of them gets true;
    // false also stands for an unknown token.
    return c->Exec("UPDATE sessions SET used=1 WHERE token_hash=$1 AND used=0", {P(tokenHash)})
               .Changed() == 1;
  }

  void DeleteFamily(const std::string& family) override {
    auto c = Lease();
    c->Exec("DELETE FROM sessions WHERE family=$1", {P(family)});
  }
  void DeleteUserSessions(const std::string& userId) override {
    auto c = Lease();
    c->Exec("DELETE FROM sessions WHERE user_id=$1", {P(userId)});
  }
  std::size_t DeleteExpired(std::int64_t now, std::size_t limit) override {
    auto c = Lease();
    auto n = P(static_cast<std::int64_t>(limit));
    std::size_t dropped = 0;
    dropped += c->Exec(
                    "DELETE FROM codes WHERE ctid IN "
                    "(SELECT ctid FROM codes WHERE expires<=$1 LIMIT $2)",
                    {P(now), n})
                   .Changed();
    dropped += c->Exec(
                    "DELETE FROM sessions WHERE ctid IN "
                    "(SELECT ctid FROM sessions WHERE expires<=$1 LIMIT $2)",
                    {P(now), n})
                   .Changed();
    dropped += c->Exec(
                    "DELETE FROM failures WHERE ctid IN "
                    "(SELECT ctid FROM failures WHERE at<=$1 LIMIT $2)",
                    {P(now - 24 * 3600), n})
                   .Changed();
    return dropped;
  }

  void InsertCode(const std::string& codeHash, const std::string& userId,
                  std::int64_t expires) override {
    auto c = Lease();
    c->Exec("INSERT INTO codes(code_hash,user_id,expires) VALUES($1,$2,$3)",
            {P(codeHash), P(userId), P(expires)});
  }

  std::optional<std::string> ConsumeCode(const std::string& codeHash, std::int64_t now) override {
    auto c = Lease();
    Tx tx(*c);
    // Deleting and reading in one statement makes the code work once: of two calls with it, the
    // second waits for the row and then finds nothing. A code whose expiry equals `now` is already
    // too old, as in DeleteExpired.
    auto r = c->Exec("DELETE FROM codes WHERE code_hash=$1 AND expires>$2 RETURNING user_id",
                     {P(codeHash), P(now)});
    if (r.Rows() == 0) return std::nullopt;
    auto user = r.Text(0, 0);
    c->Exec("DELETE FROM codes WHERE user_id=$1", {P(user)});
    tx.Commit();
    return user;
  }

  void RecordFailure(const std::string& scope, std::int64_t now) override {
    auto c = Lease();
    c->Exec("INSERT INTO failures(scope,at) VALUES($1,$2)", {P(scope), P(now)});
  }
  int CountFailures(const std::string& scope, std::int64_t since) override {
    auto c = Lease();
    c->Exec("DELETE FROM failures WHERE scope=$1 AND at<$2", {P(scope), P(since)});
    return static_cast<int>(
        c->Exec("SELECT count(*) FROM failures WHERE scope=$1", {P(scope)}).Int(0, 0));
  }
  void ClearFailures(const std::string& scope) override {
    auto c = Lease();
    c->Exec("DELETE FROM failures WHERE scope=$1", {P(scope)});
  }
  bool ReserveAttempt(const std::string& scope, std::int64_t now, std::int64_t since,
                      int limit) override {
    auto c = Lease();
    Tx tx(*c);
    // Attempts of one scope take turns, also across instances.
    c->Exec("SELECT pg_advisory_xact_lock(hashtext('failures:' || $1))", {P(scope)});
    c->Exec("DELETE FROM failures WHERE scope=$1 AND at<$2", {P(scope), P(since)});
    bool room =
        c->Exec("SELECT count(*) FROM failures WHERE scope=$1", {P(scope)}).Int(0, 0) < limit;
    if (room) c->Exec("INSERT INTO failures(scope,at) VALUES($1,$2)", {P(scope), P(now)});
    tx.Commit();
    return room;
  }
  void ReleaseAttempt(const std::string& scope, std::int64_t at) override {
    auto c = Lease();
    c->Exec(
        "DELETE FROM failures WHERE ctid=(SELECT ctid FROM failures WHERE scope=$1 AND at=$2 "
        "LIMIT 1)",
        {P(scope), P(at)});
  }

  std::vector<std::pair<std::string, std::string>> ReadSubtree(const std::string& path) override {
    auto c = Lease();
    // In byte order '0' comes right after '/', so the range from path + "/" up to path + "0" holds
    // just the descendants. For "Users/7" it takes in "Users/7/gold" but neither "Users/70", which
    // equals the open end, nor "Users/7-a", which sorts before the start. The node itself is
    // matched by the equality.
    auto r = path.empty() ? c->Exec("SELECT path,json FROM nodes ORDER BY path", {})
                          : c->Exec(
                                "SELECT path,json FROM nodes WHERE path=$1 OR "
                                "(path>=$2 AND path<$3) ORDER BY path",
                                {P(path), P(path + "/"), P(path + "0")});
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < r.Rows(); ++i)
      out.emplace_back(r.Text(i, 0), r.IsNull(i, 1) ? std::string() : r.Text(i, 1));
    return out;
  }

  void ApplyWrite(const TreeWrite& write) override {
    auto c = Lease();
    Tx tx(*c);
    // Writers of one player node take turns, also across instances.
    if (!write.sets.empty()) {
      const auto& first = write.sets.front().first;
      auto second = first.find('/', first.find('/') + 1);
      c->Exec("SELECT pg_advisory_xact_lock(hashtext($1))", {P(first.substr(0, second))});
    }
    // A few statements per write, not several per child: each round trip costs more than the
    // work of a row.
    for (auto& b : PlanWrite(write)) {
      if (b.root) c->Exec("DELETE FROM nodes", {});
      DeleteSubtrees(*c, b);
      // A node without children does not exist in a tree database.
      for (auto& a : b.prune)
        c->Exec(
            "DELETE FROM nodes WHERE path=$1 AND rank=5 AND "
            "NOT EXISTS(SELECT 1 FROM nodes c WHERE c.parent=$1)",
            {P(a)});
      if (!b.ancestors.empty() || !b.rows.empty()) WriteRows(*c, b.ancestors, b.rows);
    }
    RefreshBoard(*c, BoardKeysOf(write));
    tx.Commit();
  }

  BoardPage ReadBoard(const std::string& scoreChild, std::size_t limit,
                      const std::optional<std::string>& ownKey) override {
    auto c = Lease();
    // One statement, one snapshot: the page in order, then the own entry with the number of
    // entries after it in the order (an index range).
    auto r = c->Exec(
        "SELECT 0 AS part,ord,key,name,score FROM (SELECT row_number() OVER (ORDER BY rank DESC,"
        "num DESC,txt DESC,key_class DESC,key_int DESC,key DESC) AS ord,key,name,score FROM "
        "board WHERE child=$1 ORDER BY rank DESC,num DESC,txt DESC,key_class DESC,key_int DESC,"
        "key DESC LIMIT $2) t "
        "UNION ALL SELECT 1,(SELECT count(*) FROM board b WHERE b.child=o.child AND "
        "(b.rank,b.num,b.txt,b.key_class,b.key_int,b.key)>(o.rank,o.num,o.txt,o.key_class,"
        "o.key_int,o.key)),key,name,score FROM board o WHERE o.child=$1 AND o.key=$3 "
        "ORDER BY part,ord",
        {P(scoreChild), P(static_cast<std::int64_t>(limit)), P(ownKey)});
    BoardPage page;
    for (int i = 0; i < r.Rows(); ++i) {
      BoardRow row{r.Text(i, 2), r.Text(i, 3), r.Text(i, 4)};
      if (r.Int(i, 0) == 0) {
        page.top.push_back(std::move(row));
      } else {
        page.own = std::move(row);
        page.ownRank = r.Int(i, 1) + 1;
      }
    }
    return page;
  }

  std::vector<std::string> OrderedChildKeys(const std::string& path,
                                            const std::string& child) override {
    auto c = Lease();
    std::vector<std::string> children, having;
    auto all = c->Exec("SELECT name FROM nodes WHERE parent=$1 ORDER BY key_class, key_int, name",
                       {P(path)});
    for (int i = 0; i < all.Rows(); ++i) children.push_back(all.Text(i, 0));
    // Those with the ordering child by its value and their key, walking the ordering index.
    auto with = c->Exec(
        "SELECT parent_name FROM nodes WHERE grandparent=$1 AND name=$2 "
        "ORDER BY rank, num, txt, parent_key_class, parent_key_int, parent_name",
        {P(path), P(child)});
    for (int i = 0; i < with.Rows(); ++i) having.push_back(with.Text(i, 0));
    return OrderChildren(children, std::move(having));
  }

  std::vector<Grandchild> ReadGrandchildren(const std::string& path,
                                            const std::vector<std::string>& names) override {
    auto c = Lease();
    std::vector<Grandchild> out;
    for (auto& n : names) {
      auto r = c->Exec(
          "SELECT parent_name,name,json FROM nodes WHERE grandparent=$1 AND name=$2 "
          "AND rank BETWEEN 1 AND 4",
          {P(path), P(n)});
      for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2)});
    }
    return out;
  }

  bool Healthy(std::chrono::milliseconds timeout) override {
    // A connection of its own, made and used without blocking: the pool may be all lent out,
    // and a frozen server would hold a blocking call for good.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {url_.c_str(), nullptr};
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectStartParams(keys, values, 1), PQfinish);
    if (!c || PQstatus(c.get()) == CONNECTION_BAD) return false;
    auto wait = [&](bool forWriting) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd p{PQsocket(c.get()), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
      return left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0;
    };
    for (auto state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;
         state = PQconnectPoll(c.get()))
      if (state == PGRES_POLLING_FAILED || !wait(state == PGRES_POLLING_WRITING)) return false;
    if (!PQsendQuery(c.get(), "SELECT 1")) return false;
    bool ok = false;
    while (true) {
      while (PQisBusy(c.get()))
        if (!wait(false) || !PQconsumeInput(c.get())) return false;
      PGresult* r = PQgetResult(c.get());
      if (!r) break;
      ok = ok || PQresultStatus(r) == PGRES_TUPLES_OK;
      PQclear(r);
    }
    return ok;
  }

  void CountImpression(const std::string& gameId, const std::string& adUnitId,
                       const std::string& creativeId, const std::string& event,
                       bool test) override {
    auto c = Lease();
    c->Exec(
        "INSERT INTO impressions(game_id,ad_unit_id,creative_id,event,test,count) "
        "VALUES($1,$2,$3,$4,$5,1) ON CONFLICT(game_id,ad_unit_id,creative_id,event,test) "
        "DO UPDATE SET count=impressions.count+1",
        {P(gameId), P(adUnitId), P(creativeId), P(event), P(test)});
  }

  std::int64_t ImpressionCount(const std::string& gameId, const std::string& adUnitId,
                               const std::string& event) override {
    auto c = Lease();
    return c
        ->Exec(
            "SELECT coalesce(sum(count),0) FROM impressions WHERE game_id=$1 AND "
            "ad_unit_id=$2 AND event=$3",
            {P(gameId), P(adUnitId), P(event)})
        .Int(0, 0);
  }

  std::size_t MostPreparedStatements() const override { return mostPrepared_.load(); }

 private:
  class Tx {
   public:
    explicit Tx(Conn& c) : c_(c) { c_.Exec("BEGIN", {}); }
    // A destructor must not throw, so the rollback goes past Exec and its check and discards the
    // result. It also runs when COMMIT itself throws, as done_ is set only afterwards.
    ~Tx() {
      if (!done_) PQclear(PQexec(c_.raw, "ROLLBACK"));
    }
    void Commit() {
      c_.Exec("COMMIT", {});
      done_ = true;
    }

   private:
    Conn& c_;
    bool done_ = false;
  };

 public:
  PoolUse ConnectionsInUse() override { return {pool_.InUse(), pool_.Max()}; }

 private:
  // Blocks while all 32 connections are lent. A method that holds a lease must not take a second
  // one, or calls could end up waiting for each other; helpers such as FindUser and WriteRows
  // therefore take the Conn as an argument.
  ConnectionPool<Conn>::Lease Lease() { return pool_.Take(); }

  // Brings the leaderboard entries of the player nodes `keys` (all: none given) in line with
  // the nodes, in the caller's transaction. A write of a player's node is one statement more.
  static void RefreshBoard(Conn& c, const std::optional<std::set<std::string>>& keys) {
    if (!keys) {
      c.Exec("DELETE FROM board", {});
      c.Exec((std::string("INSERT INTO board(child,key,key_class,key_int,rank,num,txt,name,"
                          "score) ") +
              kBoardSelect)
                 .c_str(),
             {});
      return;
    }
    if (keys->empty()) return;
    c.Exec("SELECT tf_refresh_board($1::text[])",
           {ArrayParam(std::vector<std::string>(keys->begin(), keys->end()))});
  }

  // Drops the descendants of the batch's sets, and those set to null themselves. One
  // nested loop of index range scans over the array of paths.
  static void DeleteSubtrees(Conn& c, const WriteBatch& b) {
    if (b.cleared.empty()) return;
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < b.cleared.size(); ++i)
      if (b.removed[i]) removed.push_back(b.cleared[i]);
    c.Exec(
        "DELETE FROM nodes n USING unnest($1::text[]) AS c(p) "
        "WHERE n.path>=c.p||'/' AND n.path<c.p||'0'",
        {ArrayParam(b.cleared)});
    if (!removed.empty())
      c.Exec("DELETE FROM nodes WHERE path=ANY($1::text[])", {ArrayParam(removed)});
  }

  // Writes `rows` with their values and makes `ancestors` objects, in one statement of fixed
  // text: each column travels as one array.
  static void WriteRows(Conn& c, const std::vector<TreeRow>& ancestors,
                        const std::vector<TreeRow>& rows) {
    std::vector<Param> params;
    params.reserve(22);
    auto columns = [&](const std::vector<TreeRow>& list, bool withValue) {
      std::array<ArrayText, 13> cols;
      const std::size_t count = withValue ? 13 : 9;
      // Paths are the longest elements; the others are a fraction of them.
      std::size_t pathBytes = 0;
      for (auto& r : list) pathBytes += r.path.size() + 3;
      for (std::size_t k = 0; k < count; ++k) cols[k].Reserve(k < 3 ? pathBytes : pathBytes / 2);
      for (auto& r : list) {
        cols[0].Add(r.path);
        cols[1].Add(r.parent);
        cols[2].Add(r.grandparent);
        cols[3].Add(r.name);
        cols[4].Add(r.keyClass);
        cols[5].Add(r.keyInt);
        cols[6].Add(r.parentName);
        cols[7].Add(r.parentKeyClass);
        cols[8].Add(r.parentKeyInt);
        if (!withValue) continue;
        cols[9].Add(r.rank);
        cols[10].Add(r.num);
        cols[11].Add(r.text);
        cols[12].Add(r.json);
      }
      for (std::size_t k = 0; k < count; ++k) params.push_back(std::move(cols[k]).Done());
    };
    columns(ancestors, false);
    columns(rows, true);
    // Ancestors: not an upsert, since ON CONFLICT DO UPDATE locks the existing row even when its
    // WHERE is false, and every writer would queue on the shared "Users" row until it commits.
    // Rows stored as they are written are left out before the upsert, which would lock them (a
    // WAL record each) even with a false WHERE: the game sends its whole record every time, and
    // most of it is as it was. The caller holds the node's lock.
    c.Exec(
        "WITH a AS (SELECT * FROM unnest($1::text[],$2::text[],$3::text[],$4::text[],$5::int[],"
        "$6::int8[],$7::text[],$8::int[],$9::int8[]) AS a(path,parent,grandparent,name,"
        "key_class,key_int,parent_name,parent_key_class,parent_key_int)), "
        "ancestors AS (INSERT INTO nodes(path,parent,grandparent,name,key_class,key_int,"
        "parent_name,parent_key_class,parent_key_int,rank,num,txt,json) SELECT a.*,5,NULL,NULL,"
        "NULL FROM a ON CONFLICT(path) DO NOTHING), "
        "objects AS (UPDATE nodes SET rank=5,num=NULL,txt=NULL,json=NULL WHERE path IN "
        "(SELECT path FROM a) AND rank<>5) "
        "INSERT INTO nodes(path,parent,grandparent,name,key_class,key_int,parent_name,"
        "parent_key_class,parent_key_int,rank,num,txt,json) SELECT * FROM unnest($10::text[],"
        "$11::text[],$12::text[],$13::text[],$14::int[],$15::int8[],$16::text[],$17::int[],"
        "$18::int8[],$19::int[],$20::float8[],$21::text[],$22::text[]) AS v(path,parent,"
        "grandparent,name,key_class,key_int,parent_name,parent_key_class,parent_key_int,rank,"
        "num,txt,json) WHERE NOT EXISTS(SELECT 1 FROM nodes n WHERE n.path=v.path AND "
        "(n.rank,n.num,n.txt,n.json) IS NOT DISTINCT FROM (v.rank,v.num,v.txt,v.json)) "
        "ON CONFLICT(path) DO UPDATE SET rank=excluded.rank,num=excluded.num,txt=excluded.txt,"
        "json=excluded.json",
        params);
  }

  std::optional<UserRecord> FindUser(Conn& c, const char* sql, const std::string& value) {
    auto r = c.Exec(sql, {P(value)});
    if (r.Rows() == 0) return std::nullopt;
    return UserAt(r, 0);
  }

  // A session and a user as the first row's columns from `at` on, in the order of their
  // tables' columns (token_hash..used; id..created).
  static SessionRecord SessionAt(const Result& r, int at) {
    return SessionRecord{r.Text(0, at),     r.Text(0, at + 1),
                         r.Text(0, at + 2), static_cast<SessionKind>(r.Int(0, at + 3)),
                         r.Int(0, at + 4),  r.Int(0, at + 5) != 0};
  }
  static UserRecord UserAt(const Result& r, int at) {
    return UserRecord{r.Text(0, at),     r.Text(0, at + 1),     r.Text(0, at + 2),
                      r.Text(0, at + 3), r.Int(0, at + 4) != 0, r.Int(0, at + 5) != 0,
                      r.Text(0, at + 6), r.Int(0, at + 7)};
  }

  std::string url_;
  std::chrono::milliseconds timeout_;
  std::atomic<std::size_t> mostPrepared_{0};
  ConnectionPool<Conn> pool_;
};

}  // namespace

std::unique_ptr<Storage> OpenPgStorage(const std::string& url, std::chrono::milliseconds timeout,
                                       std::size_t connections) {
  return std::make_unique<PgStorage>(url, timeout, connections);
}

}  // namespace tf::cloud
