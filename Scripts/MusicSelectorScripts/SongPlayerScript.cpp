/*
 * Switches song previews on and off so that one at most is started at a time. PlaySong does the
 * deciding, with PlayingIndex as its state (-1 for none), while Mark and StopSource update the
 * button and the sound.
 */
#include "Scripts/MusicSelectorScripts/SongPlayerScript.h"

#include "platform/audio/AudioSource.h"
#include "platform/ui/Widgets.h"

namespace tf {

void SongPlayerScript::Reflect(TypeBuilder<SongPlayerScript>& t) {
  t.Field("audioSource", &SongPlayerScript::audioSource);
  t.Field("songButtons", &SongPlayerScript::songButtons);
  t.Method("PlaySong", &SongPlayerScript::PlaySong);
}

void SongPlayerScript::PlaySong(int index) {
  // This check also guards Mark and StopSource, which test only the upper bound.
  if (index < 0 || static_cast<size_t>(index) >= songButtons.size()) return;
  if (index == PlayingIndex) {
    Mark(index, 0);
    StopSource(index);
    PlayingIndex = -1;
    return;
  }
  // With preview 0 on, PlaySong(2) clears and stops 0, then starts 2; a second PlaySong(2) returns
  // to -1.
  if (PlayingIndex != -1) {
    Mark(PlayingIndex, 0);
    StopSource(PlayingIndex);
  }
  // A button without an audio source is still marked and becomes PlayingIndex.
  Mark(index, MarkAlpha);
  if (static_cast<size_t>(index) < audioSource.size() && audioSource[index])
    audioSource[index]->Play();
  PlayingIndex = index;
}

void SongPlayerScript::Mark(int index, float alpha) {
  if (static_cast<size_t>(index) >= songButtons.size() || !songButtons[index]) return;
  if (auto* image = songButtons[index]->GetComponent<Image>()) image->color.a = alpha;
  // The button's symbol says what a tap does next: stop the marked preview, play another.
  for (Transform* child : songButtons[index]->transform().Children())
    if (child->gameObject->name == "Icon")
      if (auto* icon = child->gameObject->GetComponent<Image>())
        icon->shape = alpha > 0 ? "stop" : "play";
}

void SongPlayerScript::StopSource(int index) {
  if (static_cast<size_t>(index) < audioSource.size() && audioSource[index])
    audioSource[index]->Stop();
}

}  // namespace tf
