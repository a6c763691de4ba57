#include "Scripts/MusicSelectorScripts/MusicSelector.h"

namespace tf {

void MusicSelector::Reflect(TypeBuilder<MusicSelector>&) {}

}  // namespace tf
