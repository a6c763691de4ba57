#pragma once
#include <deque>
#include <vector>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// Shows the home scene's pop-ups one at a time: a panel asked for while another of the listed
// panels is up waits, and comes up when that one has been closed, in the order asked for.
class PanelQueue : public Component {
 public:
  static void Reflect(TypeBuilder<PanelQueue>& t);
  void Update() override;

  // Shows the panel now when no other listed panel is up, else after the ones before it.
  void Show(GameObject* panel);
  // Shows the panel through the scene's queue, or at once in a scene without one.
  static void ShowIn(Component& from, GameObject* panel);

  std::vector<GameObject*> Panels;

 private:
  bool AnyUp() const;
  std::deque<GameObject*> waiting_;
};

}  // namespace tf
