#include "platform/cloud/HttpCloudDatabase.h"

#include "platform/cloud/HttpAuthService.h"

namespace tf {
namespace {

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
  for (auto& k : Keys(path)) target += "/" + PercentEncode(k);
  return target;
}

Future<DataSnapshot> HttpCloudDatabase::Get(const std::string& path,
                                            const std::optional<std::string>& orderBy) {
  Promise<DataSnapshot> p;
  auto keys = Keys(path);
  std::string key = keys.empty() ? "" : keys.back();
  std::string target = TreeTarget(path);
  if (orderBy) target += "?orderBy=" + PercentEncode(*orderBy);
  auth_.Authorized("GET", target, "", [p, key, ordered = orderBy.has_value()](Result<Json> r) {
    if (!r) return p.Reject(r.Error());
    const Json& j = r.Value();
    if (!j.is_object() || !j.contains("value"))
      return p.Reject({AuthError::Failure, "Malformed answer"});
    if (!ordered) return p.Resolve(DataSnapshot(key, j["value"]));
    std::vector<std::string> order;
    if (j.contains("order") && j["order"].is_array())
      for (auto& k : j["order"])
        if (k.is_string()) order.push_back(k.get<std::string>());
    p.Resolve(DataSnapshot(key, j["value"], std::move(order)));
  });
  return p.GetFuture();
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
