#include "Scripts/AuthManager/LoginScript.h"

namespace tf {

void LoginScript::Reflect(TypeBuilder<LoginScript>&) {}

Task<> LoginScript::Sync(bool) {
  co_return;
}

void LoginScript::ActiveLogOutPannel() {}

Task<Result<void>> LoginScript::SaveUserName(std::string) {
  co_return Result<void>{};
}

}  // namespace tf
