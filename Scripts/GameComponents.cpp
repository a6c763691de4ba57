#include "Scripts/GameComponents.h"

#include "platform/engine/BuiltinComponents.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

void RegisterGameComponents(ComponentRegistry& r) { RegisterPlatformComponents(r); }

}  // namespace tf
