#pragma once
#include <string>
#include <vector>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

class AudioSource;
class Button;

// Plays one song preview at a time and marks the playing one.
class SongPlayerScript : public Component {
 public:
  static void Reflect(TypeBuilder<SongPlayerScript>& t);
  void PlaySong(int index);

  // Element i plays the preview of button i.
  std::vector<AudioSource*> audioSource;
  // The preview buttons; each one's image alpha is the mark of the playing preview.
  std::vector<Button*> songButtons;
  int PlayingIndex = -1;

  static constexpr float MarkAlpha = 0.7f;

 private:
  void Mark(int index, float alpha);
  void StopSource(int index);
};

}  // namespace tf
