#include "Scripts/MusicSelectorScripts/Controller.h"

namespace tf {

void Controller::Reflect(TypeBuilder<Controller>&) {}

void Controller::InitializeButtons() {}

void Controller::CheckAds() {}

}  // namespace tf
