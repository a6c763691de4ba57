/*
 * Maps reads and writes of a path-addressed data tree onto HTTP calls sent through the account
 * service's Authorized. Paths are split into keys and encoded into a target under /v1/tree; Get
 * turns the answer into a DataSnapshot, while Update, Set and Remove share Write and differ in
 * method and body. Results arrive through futures, completed when the request's completion runs.
 */
#include "platform/cloud/HttpCloudDatabase.h"

#include "platform/cloud/HttpAuthService.h"

namespace tf {
namespace {

// Empty keys are skipped, so "/a//b/" gives "a" and "b", and an empty path gives none.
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

// Splits before encoding, so slashes in `path` separate keys while other reserved characters are
// escaped: "a/b c" gives "/v1/tree/a/b%20c". An empty path addresses the root, "/v1/tree".
std::string HttpCloudDatabase::TreeTarget(const std::string& path) {
  std::string target = "/v1/tree";
  for (auto& k : Keys(path)) {
    target += '/';
    target += PercentEncode(k);
  }
  return target;
}

Future<DataSnapshot> HttpCloudDatabase::Get(const std::string& path,
                                            const std::optional<std::string>& orderBy) {
  Promise<DataSnapshot> p;
  auto keys = Keys(path);
  // The snapshot is named after the last key; the root's name is empty.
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
        // `made` has to be looked at first: once it is filled, the answer has been moved out of
        // `r`. It is still empty when the worker had no parsed JSON to prepare, and then the
        // snapshot is made here.
        p.Complete(*made ? std::move(**made) : SnapshotOf(key, std::move(r.Value()), ordered));
      });
  return p.GetFuture();
}

// "value" must be present but may be null. An ordered answer without an "order" array still
// succeeds, with an empty order.
Result<DataSnapshot> HttpCloudDatabase::SnapshotOf(const std::string& key, Json answer,
                                                   bool ordered) {
  if (!answer.is_object() || !answer.contains("value"))
    return ServiceError{AuthError::Failure, "Malformed answer"};
  if (!ordered) return DataSnapshot(key, std::move(answer["value"]));
  std::vector<std::string> order;
  if (auto o = answer.find("order"); o != answer.end() && o->is_array()) {
    order.reserve(o->size());
    for (auto& k : *o)
      if (k.is_string()) order.push_back(std::move(k.get_ref<std::string&>()));
  }
  return DataSnapshot(key, std::move(answer["value"]), order);
}

// Only success or failure is passed on; the JSON of a successful answer is ignored.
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
  Json body = Json::object();
  // Each map key becomes one member name as it stands; it is neither split at slashes nor
  // percent-encoded like `path`.
  for (auto& [k, v] : children) body[k] = v;
  return Write("PATCH", path, body.dump());
}

Future<void> HttpCloudDatabase::Set(const std::string& path, const Json& value) {
  return Write("PUT", path, value.dump());
}

Future<void> HttpCloudDatabase::Remove(const std::string& path) {
  // With DELETE and an empty body, the client sends neither a body nor a Content-Type.
  return Write("DELETE", path, "");
}

}  // namespace tf
