// The engine facilities as components reach them.
#include "platform/engine/Engine.h"
#include "platform/scene/Component.h"

namespace tf {

// These accessors forward to the component's engine. Input, Physics and Scenes are the engine's
// own members; the others dereference pointers from EngineServices without a check, so the program
// must have set those before a component asks for them.
GameTime& Component::Time() const { return engine().Time(); }
LocalStore& Component::Store() const { return engine().Store(); }
InputSystem& Component::Input() const { return engine().Input(); }
Physics2D& Component::Physics() const { return engine().Physics(); }
SceneManager& Component::Scenes() const { return engine().Scenes(); }
DeviceServices& Component::Device() const { return engine().Device(); }
AuthService& Component::Auth() const { return engine().Auth(); }
CloudDatabase& Component::Database() const { return engine().Database(); }
AdService& Component::Ads() const { return engine().Ads(); }
PlatformLog& Component::Log() const { return engine().Log(); }

}  // namespace tf
