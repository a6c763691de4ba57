#include "Scripts/MusicSelectorScripts/SongPlayerScript.h"

namespace tf {

void SongPlayerScript::Reflect(TypeBuilder<SongPlayerScript>&) {}

void SongPlayerScript::PlaySong(int) {}

}  // namespace tf
