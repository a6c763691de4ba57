#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// The profile header and the statistics panels of the home scene.
class UserDataManager : public Component {
 public:
  static void Reflect(TypeBuilder<UserDataManager>& t);
  void GetPlayerData();
};

}  // namespace tf
