#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// Binds the home scene's preview buttons to the song preview player.
class MusicSelector : public Component {
 public:
  static void Reflect(TypeBuilder<MusicSelector>& t);
};

}  // namespace tf
