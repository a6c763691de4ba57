#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cloud/storage/Storage.h"
#include "cloud/tree/Tree.h"
#include "cloud/tree/WriteTurns.h"

namespace tf::cloud {

// Who asks: the node keys under "Users" that are theirs.
struct Principal {
  std::string userId;
  std::vector<std::string> ownNodes;
};

// The tree database with its access rules. A player reads and writes the own node
// "Users"/<own> only; of other nodes only the leaderboard children ("UserName",
// "TotalScore" + difficulty) can be read, one at a time or as the ordered read of "Users" by
// "TotalScore" + difficulty. Everything else is refused (ApiError 403). A player node holds at
// most kMaxNodeValues nodes and kMaxNodeBytes of JSON; a write past them is refused (413).
class TreeService {
 public:
  explicit TreeService(Storage& storage) : storage_(storage) {}

  // Writes of one node that may be under way or waiting at once; more are refused (429).
  static constexpr std::size_t kMaxWritesPerNode = 4;

  // {"value": ...} and, when ordered, "order": the child keys in order; as JSON text, which the
  // leaderboard writes directly (100,000 players are 8 MB).
  std::string Get(const Principal& who, const Path& path,
                  const std::optional<std::string>& orderBy);
  // The most entries one page of the leaderboard may ask for.
  static constexpr std::size_t kMaxBoardPage = 100;
  // A page of the leaderboard of `scoreChild` over "Users": the best `limit` players as the
  // ordered read's last children ({"value", "order"}, ascending), "limited": true, and when
  // `rankOf` is listed, "own": {"key", "rank", "value"}. Only the leaderboard children go out.
  std::string Board(const Path& path, const std::string& scoreChild, std::size_t limit,
                    const std::optional<std::string>& rankOf);
  void Update(const Principal& who, const Path& path, const Json& children);
  void Set(const Principal& who, const Path& path, const Json& value);
  void Remove(const Principal& who, const Path& path);

  static bool IsLeaderboardChild(const std::string& name);
  static bool IsScoreChild(const std::string& name);

 private:
  void CheckWrite(const Principal& who, const Path& path) const;
  // Writes the sets (of normalized values) below the player node of `path` in the node's turn,
  // when the node stays within its limits.
  void Write(const Path& path, TreeWrite write);
  std::string Leaderboard(const std::string& scoreChild);
  Storage& storage_;
  WriteTurns turns_{kMaxWritesPerNode};
};

}  // namespace tf::cloud
