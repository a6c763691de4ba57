#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// The root of an interface tree. Its children are laid out on the reference canvas in canvas
// pixels (origin bottom left, y up; an object's position is the centre of its `size`), and the
// canvas is fitted into the screen, centred.
class Canvas : public Component {
 public:
  static void Reflect(TypeBuilder<Canvas>& t) {
    t.Field("referenceWidth", &Canvas::referenceWidth);
    t.Field("referenceHeight", &Canvas::referenceHeight);
    t.Field("sortingOrder", &Canvas::sortingOrder);
  }
  float referenceWidth = 1080;
  float referenceHeight = 2160;
  int sortingOrder = 0;
};

class Text : public Component {
 public:
  static void Reflect(TypeBuilder<Text>& t) {
    t.Field("text", &Text::text);
    t.Field("fontSize", &Text::fontSize);
    t.Field("color", &Text::color);
    t.Field("alignment", &Text::alignment);
    t.Field("bold", &Text::bold);
    t.Field("raycastTarget", &Text::raycastTarget);
    t.Field("shadow", &Text::shadow);
    t.Field("outline", &Text::outline);
  }
  std::string text;
  float fontSize = 48;
  Color color = Color::White();
  std::string alignment = "center";  // left, center, right
  bool bold = false;
  bool raycastTarget = false;
  bool shadow = false;
  // A dark rim this wide (reference pixels; 0: none), so the text reads over light tiles too.
  float outline = 0;
};

class Image : public Component {
 public:
  static void Reflect(TypeBuilder<Image>& t) {
    t.Field("color", &Image::color);
    t.Field("shape", &Image::shape);
    t.Field("radius", &Image::radius);
    t.Field("image", &Image::image);
    t.Field("raycastTarget", &Image::raycastTarget);
    t.Field("outline", &Image::outline);
    t.Field("outlineColor", &Image::outlineColor);
    t.Field("gradient", &Image::gradient);
  }
  Color color = Color::White();
  std::string shape = "rect";  // rect, rounded, circle, star, pause, play, stop, home, restart
  float radius = 0;
  std::string image;
  bool raycastTarget = false;
  float outline = 0;
  Color outlineColor = Color::White();
  Color gradient{0, 0, 0, 0};  // bottom colour of a vertical gradient when alpha > 0
};

// Clicks call the listeners bound in the scene file ("onClick") and those added in code.
class Button : public Component {
 public:
  static void Reflect(TypeBuilder<Button>& t) {
    t.Field("interactable", &Button::interactable);
    t.Custom("onClick", [](Button& b, const Json& j, LoadContext& ctx) {
      if (!j.is_array()) ctx.Fail("expected a list of bindings");
      for (auto& binding : j)
        ctx.Defer([&b, &ctx, binding] { b.onClick.push_back(ctx.BindCall(binding)); });
    });
  }
  void AddListener(std::function<void()> fn) { onClick.push_back(std::move(fn)); }
  void RemoveAllListeners() { onClick.clear(); }
  void Click() {
    auto listeners = onClick;  // a listener may rebind the button
    for (auto& fn : listeners) fn();
  }

  bool interactable = true;
  bool pressed = false;  // held down right now (for the look)
  std::vector<std::function<void()>> onClick;
};

class Slider : public Component {
 public:
  static void Reflect(TypeBuilder<Slider>& t) {
    t.Field("minValue", &Slider::minValue);
    t.Field("maxValue", &Slider::maxValue);
    t.Field("value", &Slider::value);
    t.Field("fillColor", &Slider::fillColor);
    t.Field("backgroundColor", &Slider::backgroundColor);
  }
  float minValue = 0;
  float maxValue = 1;
  float value = 0;
  Color fillColor{1, 0.8f, 0.2f, 1};
  Color backgroundColor{1, 1, 1, 0.2f};
};

class InputField : public Component {
 public:
  static void Reflect(TypeBuilder<InputField>& t) {
    t.Field("text", &InputField::text);
    t.Field("placeholder", &InputField::placeholder);
    t.Field("contentType", &InputField::contentType);
    t.Field("fontSize", &InputField::fontSize);
    t.Field("characterLimit", &InputField::characterLimit);
    t.Field("textColor", &InputField::textColor);
  }
  void SetText(const std::string& value);
  // Redraws the shown text after a change of content type.
  void ForceLabelUpdate() {}
  std::string DisplayText() const;

  std::string text;
  std::string placeholder;
  std::string contentType = "standard";  // standard, password
  float fontSize = 44;
  int characterLimit = 0;
  Color textColor{0.1f, 0.1f, 0.15f, 1};
  bool focused = false;
  std::vector<std::function<void(const std::string&)>> onValueChanged;
};

// Shown, hidden and written through scene references that a scene may leave unset.
inline void SetShown(GameObject* object, bool shown) {
  if (object) object->SetActive(shown);
}
inline void SetShown(Component* widget, bool shown) {
  if (widget) widget->gameObject->SetActive(shown);
}
inline void SetText(Text* widget, const std::string& text) {
  if (widget) widget->text = text;
}

}  // namespace tf
