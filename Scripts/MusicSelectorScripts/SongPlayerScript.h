#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// Plays one song preview at a time and marks the playing one.
class SongPlayerScript : public Component {
 public:
  static void Reflect(TypeBuilder<SongPlayerScript>& t);
  void PlaySong(int index);
};

}  // namespace tf
