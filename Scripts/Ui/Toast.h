#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

class Text;

// A short notice that closes by itself: it never waits behind the home scene's pop-ups and
// takes no touches. The object holding it stays active (so scripts find it); its Card is what
// shows. A newer notice replaces the one on screen and starts its time again.
class Toast : public Component {
 public:
  static void Reflect(TypeBuilder<Toast>& t);
  void Update() override;

  void Show(const std::string& message);
  bool Up() const;

  GameObject* Card = nullptr;
  Text* Message = nullptr;
  float Seconds = 2;

 private:
  double hideAtMs_ = 0;
};

}  // namespace tf
