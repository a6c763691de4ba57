/*
 * Ties each of the engine's own component types to a name in the registry it is given.
 */
#include "platform/engine/BuiltinComponents.h"

#include "platform/audio/AudioSource.h"
#include "platform/physics/BoxCollider2D.h"
#include "platform/render/Animator.h"
#include "platform/render/Camera.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/ui/Form.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Widgets.h"

namespace tf {

// The strings are the registered names and are independent of the C++ class names: renaming a
// class leaves them alone, while changing a string changes the name that lookups must use.
void RegisterPlatformComponents(ComponentRegistry& r) {
  r.Register<Camera>("Camera");
  r.Register<SpriteRenderer>("SpriteRenderer");
  r.Register<BoxCollider2D>("BoxCollider2D");
  r.Register<Animator>("Animator");
  r.Register<AudioSource>("AudioSource");
  r.Register<Canvas>("Canvas");
  r.Register<Text>("Text");
  r.Register<Image>("Image");
  r.Register<Button>("Button");
  r.Register<Slider>("Slider");
  r.Register<InputField>("InputField");
  r.Register<ScrollList>("ScrollList");
  r.Register<Form>("Form");
}

}  // namespace tf
