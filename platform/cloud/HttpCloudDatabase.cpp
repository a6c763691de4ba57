/*
 * Turns reads and writes at a path of a JSON tree into authorized HTTP requests, and their answers
 * into futures. The path is split into keys and encoded into the request target, which goes out
 * through HttpAuthService. For a read, a first callback builds the result on the HTTP worker and
 * leaves it in a shared slot; the completion then settles the promise from that slot. Writes share
 * one helper that passes on success or the error and drops the answer's body.
 */
#include "platform/cloud/HttpCloudDatabase.h"

#include "platform/cloud/HttpAuthService.h"

namespace tf {
namespace {

// Empty keys are dropped: "a//b/" gives a and b, while "" and "/" give none, which stands for the
// root of the tree.
std::vector<std::string> Keys(const std::string& path) {
  std::vector<std::string> keys;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) keys.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return keys;
}

}  // namespace

std::string HttpCloudDatabase::TreeTarget(const std::string& path) {
  std::string target = "/v1/tree";
  for (auto& k : Keys(path)) {
    // The slash is added outside the encoding; encoding the joined path at once would also encode
    // the separators.
    target += '/';
    target += PercentEncode(k);
  }
  return target;
}

Future<DataSnapshot> HttpCloudDatabase::Get(const std::string& path,
                                            const std::optional<std::string>& orderBy) {
  Promise<DataSnapshot> p;
  auto keys = Keys(path);
  // The snapshot is named after the last key of the path; a read of the root gets the empty name.
  std::string key = keys.empty() ? "" : keys.back();
  std::string target = TreeTarget(path);
  if (orderBy) target += "?orderBy=" + PercentEncode(*orderBy);
  // The snapshot is made on the HTTP worker: a leaderboard's answer holds every player, and
  // taking it apart on the main thread would stall a frame. Written there before the completion
  // is posted, read here after it ran.
  auto made = std::make_shared<std::optional<Result<DataSnapshot>>>();
  bool ordered = orderBy.has_value();
  auth_.Authorized(
      "GET", target, "",
      [made, key, ordered](Json& answer) {
        // Moved in whole, so that the answer's remains are freed on the worker as well.
        *made = SnapshotOf(key, std::move(answer), ordered);
      },
      [p, made, key, ordered](Result<Json> r) {
        if (!r) return p.Reject(r.Error());
        // An empty slot means that the worker step did not run, so the snapshot is made here
        // instead. Once that step has run, the answer has been moved from, which is why the slot
        // must be looked at first.
        p.Complete(*made ? std::move(**made) : SnapshotOf(key, std::move(r.Value()), ordered));
      });
  return p.GetFuture();
}

Result<DataSnapshot> HttpCloudDatabase::SnapshotOf(const std::string& key, Json answer,
                                                   bool ordered) {
  // Only a missing "value" is malformed. A "value" of null passes and becomes a snapshot of null.
  if (!answer.is_object() || !answer.contains("value"))
    return ServiceError{AuthError::Failure, "Malformed answer"};
  if (!ordered) return DataSnapshot(key, std::move(answer["value"]));
  std::vector<std::string> order;
  // Without an "order" array the snapshot gets an empty order, and entries that are not strings
  // are skipped.
  if (auto o = answer.find("order"); o != answer.end() && o->is_array()) {
    order.reserve(o->size());
    for (auto& k : *o)
      if (k.is_string()) order.push_back(std::move(k.get_ref<std::string&>()));
  }
  return DataSnapshot(key, std::move(answer["value"]), order);
}

Future<LeaderboardRead> HttpCloudDatabase::GetLeaderboard(const std::string& path,
                                                          const std::string& scoreChild,
                                                          std::size_t limit,
                                                          const std::string& ownKey) {
  Promise<LeaderboardRead> p;
  auto keys = Keys(path);
  std::string key = keys.empty() ? "" : keys.back();
  std::string target = TreeTarget(path) + "?orderBy=" + PercentEncode(scoreChild) +
                       "&limitToLast=" + std::to_string(limit) + "&rankOf=" + PercentEncode(ownKey);
  // Made on the HTTP worker, as an old service's answer may hold every player.
  auto made = std::make_shared<std::optional<Result<LeaderboardRead>>>();
  auth_.Authorized(
      "GET", target, "",
      [made, key, scoreChild, limit, ownKey](Json& answer) {
        *made = LeaderboardOfAnswer(key, std::move(answer), scoreChild, limit, ownKey);
      },
      [p, made, key, scoreChild, limit, ownKey](Result<Json> r) {
        if (!r) return p.Reject(r.Error());
        p.Complete(*made
                       ? std::move(**made)
                       : LeaderboardOfAnswer(key, std::move(r.Value()), scoreChild, limit, ownKey));
      });
  return p.GetFuture();
}

Result<LeaderboardRead> HttpCloudDatabase::LeaderboardOfAnswer(const std::string& key, Json answer,
                                                               const std::string& scoreChild,
                                                               std::size_t limit,
                                                               const std::string& ownKey) {
  // The type is checked first because value() throws on anything but an object. An answer without
  // "limited" is treated as the whole node.
  const bool limited = answer.is_object() && answer.value("limited", false);
  // Has to be taken out before the next line, which moves the whole answer away.
  Json own = limited && answer.contains("own") ? std::move(answer["own"]) : Json();
  auto snapshot = SnapshotOf(key, std::move(answer), true);
  if (!snapshot) return snapshot.Error();
  // The snapshot holds the whole node here, so the player's own rank can be worked out from it as
  // well as the page.
  if (!limited) return LeaderboardOf(snapshot.Value(), scoreChild, limit, ownKey);
  // The service's page holds listed players only; taking it apart again keeps its rule here.
  LeaderboardRead read = LeaderboardOf(snapshot.Value(), scoreChild, limit, ownKey);
  // A page cannot tell a rank on the whole board: with a limit of 10, the player ranked 57 is not
  // on it. The own row and rank therefore come from the service's "own", or stay empty and 0.
  read.own.reset();
  read.ownRank = 0;
  // The row counts only if it is for the key that was asked about and has a whole-number rank;
  // below, it must also have a score.
  if (own.is_object() && own.value("key", "") == ownKey && own.contains("rank") &&
      own["rank"].is_number_integer()) {
    DataSnapshot row(ownKey, own.contains("value") ? std::move(own["value"]) : Json());
    if (LeaderboardScore(row, scoreChild)) {
      read.own = std::move(row);
      read.ownRank = own["rank"].get<std::int64_t>();
    }
  }
  return read;
}

Future<void> HttpCloudDatabase::Write(const std::string& method, const std::string& path,
                                      const std::string& body) {
  Promise<void> p;
  auth_.Authorized(method, TreeTarget(path), body, [p](Result<Json> r) {
    if (!r) return p.Reject(r.Error());
    p.Resolve();
  });
  return p.GetFuture();
}

Future<void> HttpCloudDatabase::Update(const std::string& path,
                                       const std::map<std::string, Json>& children) {
  // Starts as an object so that an empty map is sent as "{}"; a default Json would be written as
  // "null".
  Json body = Json::object();
  for (auto& [k, v] : children) body[k] = v;
  return Write("PATCH", path, body.dump());
}

Future<void> HttpCloudDatabase::Set(const std::string& path, const Json& value) {
  return Write("PUT", path, value.dump());
}

Future<void> HttpCloudDatabase::Remove(const std::string& path) {
  return Write("DELETE", path, "");
}

}  // namespace tf
