#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// Levels from experience with their rewards, and the player's user name.
class ProfileManager : public Component {
 public:
  static void Reflect(TypeBuilder<ProfileManager>& t);
  void ShowInputField();
};

}  // namespace tf
