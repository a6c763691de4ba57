/*
 * Moves the passed strings into a leaderboard row, avoiding second copies.
 */
#include "Scripts/AuthManager/PlayerData.h"

#include <utility>

namespace tf {

PlayerData::PlayerData(std::string Id, std::string userName, int32_t score)
    : Id(std::move(Id)), userName(std::move(userName)), score(score) {}

}  // namespace tf
