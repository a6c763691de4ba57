#pragma once
#include <cstdint>
#include <string>

namespace tf {

// One leaderboard row: a player's node name, user name and total score of one difficulty.
// Made once from a cloud read and not changed afterwards.
class PlayerData {
 public:
  PlayerData(std::string Id, std::string userName, int32_t score);

  std::string Id;
  std::string userName;
  int32_t score = 0;
};

}  // namespace tf
