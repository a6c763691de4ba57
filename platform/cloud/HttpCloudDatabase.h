#pragma once
#include "platform/services/CloudDatabase.h"

namespace tf {

class HttpAuthService;

// The JSON tree of tilefall-cloud (/v1/tree) with the signed-in user's access token. Ordered
// reads keep the service's order of the children in the snapshot.
class HttpCloudDatabase final : public CloudDatabase {
 public:
  explicit HttpCloudDatabase(HttpAuthService& auth) : auth_(auth) {}

  Future<DataSnapshot> Get(const std::string& path,
                           const std::optional<std::string>& orderBy) override;
  // One request for the page and the rank (limitToLast, rankOf); a service that does not know
  // them answers the whole ordered node, from which the page is taken here.
  Future<LeaderboardRead> GetLeaderboard(const std::string& path, const std::string& scoreChild,
                                         std::size_t limit, const std::string& ownKey) override;
  Future<void> Update(const std::string& path, const std::map<std::string, Json>& c) override;
  Future<void> Set(const std::string& path, const Json& value) override;
  Future<void> Remove(const std::string& path) override;

  // "/v1/tree/<each key percent-encoded>".
  static std::string TreeTarget(const std::string& path);

 private:
  // The snapshot of a read's answer {"value", "order"} ("order": an ordered read's keys).
  static Result<DataSnapshot> SnapshotOf(const std::string& key, Json answer, bool ordered);
  static Result<LeaderboardRead> LeaderboardOfAnswer(const std::string& key, Json answer,
                                                     const std::string& scoreChild,
                                                     std::size_t limit, const std::string& ownKey);
  Future<void> Write(const std::string& method, const std::string& path, const std::string& body);
  HttpAuthService& auth_;
};

}  // namespace tf
