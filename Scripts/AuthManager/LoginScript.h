#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"
#include "platform/task/Future.h"
#include "platform/task/Task.h"

namespace tf {

// The home scene's account component: how to play on this device, the account panels, the
// connection to the hosted services and the uploads of the progress record.
class LoginScript : public Component {
 public:
  static void Reflect(TypeBuilder<LoginScript>& t);
  Task<> Sync(bool IsSync);
  void ActiveLogOutPannel();
  Task<Result<void>> SaveUserName(std::string UserName);
};

}  // namespace tf
