#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// The home scene's song list: best stars, buy buttons opened by stars, unlocking for coins
// or rewarded advertisements, and the play buttons.
class Controller : public Component {
 public:
  static void Reflect(TypeBuilder<Controller>& t);
  void InitializeButtons();
  void CheckAds();
};

}  // namespace tf
