#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

class Button;
class EventSystem;
class Scene;

// A panel the keyboard can work: Tab and Shift+Tab move the focus through its shown input
// fields in scene order (round), Enter ("Return", "Keypad Enter") presses its submit button and
// Escape its cancel button. Only the topmost shown form takes the keys, so a panel opened over
// another gets them first.
class Form : public Component {
 public:
  static void Reflect(TypeBuilder<Form>& t) {
    t.Field("submit", &Form::submit);
    t.Field("cancel", &Form::cancel);
  }
  Button* submit = nullptr;
  Button* cancel = nullptr;
};

// The key (SDL's name; "Shift+Tab" for Tab with Shift) acts on the scene's topmost shown form.
// False when no form is up or the key means nothing to it, so it can mean something else.
bool FormKey(Scene& scene, EventSystem& events, const std::string& key);

}  // namespace tf
