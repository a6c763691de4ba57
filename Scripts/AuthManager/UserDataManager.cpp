#include "Scripts/AuthManager/UserDataManager.h"

namespace tf {

void UserDataManager::Reflect(TypeBuilder<UserDataManager>&) {}

void UserDataManager::GetPlayerData() {}

}  // namespace tf
