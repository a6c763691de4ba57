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
  if (contentType != "password") return text;
  // One bullet per character (every byte that does not continue a UTF-8 sequence starts one),
  // so a mask tells no more than the length.
  std::string shown;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) shown += "\u2022";
  return shown;
}

}  // namespace tf
