#include "platform/ui/Form.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/scene/Scene.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Widgets.h"

namespace tf {
namespace {

// The last shown form in drawing order is drawn on top.
Form* TopForm(const Scene& scene) {
  Form* top = nullptr;
  std::function<void(const GameObject*)> visit = [&](const GameObject* o) {
    if (!o->activeSelf() || o->PendingDestroy()) return;
    if (auto* f = o->GetComponent<Form>(); f && f->enabled) top = f;
    for (auto* child : o->transform.Children()) visit(child->gameObject);
  };
  for (auto* r : CanvasRoots(scene)) visit(r);
  return top;
}

void FieldsOf(const GameObject& o, std::vector<InputField*>& out) {
  if (!o.activeSelf() || o.PendingDestroy()) return;
  if (auto* f = o.GetComponent<InputField>()) out.push_back(f);
  for (auto* child : o.transform.Children()) FieldsOf(*child->gameObject, out);
}

bool Press(Button* b) {
  if (!b || !b->interactable || !b->gameObject->Shown()) return false;
  b->Click();
  return true;
}

}  // namespace

bool FormKey(Scene& scene, EventSystem& events, const std::string& key) {
  Form* form = TopForm(scene);
  if (!form) return false;
  if (key == "Return" || key == "Keypad Enter") return Press(form->submit);
  if (key == "Escape") return Press(form->cancel);
  if (key != "Tab" && key != "Shift+Tab") return false;
  std::vector<InputField*> fields;
  FieldsOf(*form->gameObject, fields);
  if (fields.empty()) return false;
  InputField* now = events.Focused();
  auto at = std::find(fields.begin(), fields.end(), now);
  const auto n = static_cast<long>(fields.size());
  long i = at == fields.end() || !now->focused ? -1 : at - fields.begin();
  // From no focus, Tab takes the first field and Shift+Tab the last.
  if (key == "Tab")
    i = i < 0 ? 0 : (i + 1) % n;
  else
    i = i < 0 ? n - 1 : (i + n - 1) % n;
  events.Focus(fields[static_cast<size_t>(i)]);
  return true;
}

}  // namespace tf
