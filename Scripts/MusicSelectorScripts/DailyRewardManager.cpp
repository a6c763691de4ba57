#include "Scripts/MusicSelectorScripts/DailyRewardManager.h"

namespace tf {

void DailyRewardManager::Reflect(TypeBuilder<DailyRewardManager>&) {}

void DailyRewardManager::CheckLastLogin() {}

}  // namespace tf
