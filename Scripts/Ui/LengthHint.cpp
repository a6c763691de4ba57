#include "Scripts/Ui/LengthHint.h"

#include <string>

#include "platform/ui/Widgets.h"

namespace tf {

void LengthHint::Reflect(TypeBuilder<LengthHint>& t) {
  t.Field("Field", &LengthHint::Field);
  t.Field("Minimum", &LengthHint::Minimum);
}

void LengthHint::Start() {
  text_ = gameObject->GetComponent<Text>();
}

void LengthHint::Update() {
  if (!text_ || !Field) return;
  // Characters, not bytes: every byte that does not continue a UTF-8 sequence starts one.
  int typed = 0;
  for (unsigned char c : Field->text)
    if ((c & 0xC0) != 0x80) ++typed;
  std::string rule = "At least " + std::to_string(Minimum) + " characters";
  text_->text = typed >= Minimum ? rule + " \u2713"
                                 : rule + " (" + std::to_string(Minimum - typed) + " more)";
}

}  // namespace tf
