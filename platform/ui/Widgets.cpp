/*
 * Stores input field text within its length limit and masks password text for display.
 */
#include "platform/ui/Widgets.h"

namespace tf {

void InputField::SetText(const std::string& value) {
  std::string v = value;
  // Zero means no limit; the length counts bytes.
  if (characterLimit > 0 && static_cast<int>(v.size()) > characterLimit)
    v.resize(static_cast<size_t>(characterLimit));
  text = v;
  for (auto& fn : onValueChanged) fn(text);
}

std::string InputField::DisplayText() const {
  if (contentType == "password") return std::string(text.size(), '*');
  return text;
}

}  // namespace tf
