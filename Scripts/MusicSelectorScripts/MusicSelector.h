#pragma once
#include <string>
#include <vector>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

class Button;
class SongPlayerScript;

// Binds the home scene's preview buttons to the song preview player.
class MusicSelector : public Component {
 public:
  static void Reflect(TypeBuilder<MusicSelector>& t);
  void Start() override;

  // Button i starts or stops preview i.
  std::vector<Button*> songButtons;
  SongPlayerScript* songPlayerScript = nullptr;
};

}  // namespace tf
