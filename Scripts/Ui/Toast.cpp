#include "Scripts/Ui/Toast.h"

#include "platform/ui/Widgets.h"

namespace tf {

void Toast::Reflect(TypeBuilder<Toast>& t) {
  t.Field("Card", &Toast::Card);
  t.Field("Message", &Toast::Message);
  t.Field("Seconds", &Toast::Seconds);
}

void Toast::Show(const std::string& message) {
  SetText(Message, message);
  SetShown(Card, true);
  // Real time: the notice goes on a paused or slowed clock too.
  hideAtMs_ = Time().RealTimeMs() + Seconds * 1000.0;
}

bool Toast::Up() const {
  return Card && Card->activeSelf();
}

void Toast::Update() {
  if (Up() && Time().RealTimeMs() >= hideAtMs_) SetShown(Card, false);
}

}  // namespace tf
