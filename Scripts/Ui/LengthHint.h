#pragma once
#include "platform/scene/ComponentRegistry.h"

namespace tf {

class InputField;
class Text;

// The hint under a field that needs a minimum length, shown before anything is pressed: "At
// least 10 characters (4 more)" while the text is shorter (counted in characters), "At least 10
// characters ✓" once it is long enough. The field's own refusal on Save stays as it is.
class LengthHint : public Component {
 public:
  static void Reflect(TypeBuilder<LengthHint>& t);
  void Start() override;
  void Update() override;

  InputField* Field = nullptr;
  int Minimum = 1;

 private:
  Text* text_ = nullptr;
};

}  // namespace tf
