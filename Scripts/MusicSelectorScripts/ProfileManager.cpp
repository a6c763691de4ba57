#include "Scripts/MusicSelectorScripts/ProfileManager.h"

namespace tf {

void ProfileManager::Reflect(TypeBuilder<ProfileManager>&) {}

void ProfileManager::ShowInputField() {}

}  // namespace tf
