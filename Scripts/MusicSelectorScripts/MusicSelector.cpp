/*
 * Connects each button in a list to playing the song with the same index, and does nothing if no
 * player component is found.
 */
#include "Scripts/MusicSelectorScripts/MusicSelector.h"

#include "Scripts/MusicSelectorScripts/SongPlayerScript.h"
#include "platform/ui/Widgets.h"

namespace tf {

void MusicSelector::Reflect(TypeBuilder<MusicSelector>& t) {
  t.Field("songButtons", &MusicSelector::songButtons);
}

void MusicSelector::Start() {
  songPlayerScript = FindObjectOfType<SongPlayerScript>();
  if (!songPlayerScript) return;
  for (size_t i = 0; i < songButtons.size(); ++i) {
    if (!songButtons[i]) continue;
    SongPlayerScript* player = songPlayerScript;
    int index = static_cast<int>(i);
    // Player and index are captured by value because the click comes after this loop has ended.
    // Skipped null buttons do not shift the numbering.
    songButtons[i]->AddListener([player, index] { player->PlaySong(index); });
  }
}

}  // namespace tf
