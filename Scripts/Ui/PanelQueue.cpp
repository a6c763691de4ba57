/*
 * Opens listed panels one at a time and holds the others in waiting_. Show opens a panel or queues
 * it; Update checks on each call whether a listed panel is still active, so closing one needs no
 * call to the queue.
 */
#include "Scripts/Ui/PanelQueue.h"

#include <algorithm>

namespace tf {

void PanelQueue::Reflect(TypeBuilder<PanelQueue>& t) {
  t.Field("Panels", &PanelQueue::Panels);
}

bool PanelQueue::AnyUp() const {
  return std::any_of(Panels.begin(), Panels.end(),
                     [](const GameObject* p) { return p && p->activeSelf(); });
}

void PanelQueue::Show(GameObject* panel) {
  if (!panel || panel->activeSelf()) return;
  bool listed = std::find(Panels.begin(), Panels.end(), panel) != Panels.end();
  // A panel outside the list opens at once. A listed one also waits while others are queued, so it
  // cannot overtake them.
  if (!listed || (!AnyUp() && waiting_.empty())) {
    panel->SetActive(true);
    return;
  }
  if (std::find(waiting_.begin(), waiting_.end(), panel) == waiting_.end())
    waiting_.push_back(panel);
}

void PanelQueue::Update() {
  // A panel that was closed makes room for the next; one taken away meanwhile is skipped.
  while (!waiting_.empty() && !AnyUp()) {
    GameObject* next = waiting_.front();
    waiting_.pop_front();
    if (next && !next->PendingDestroy()) next->SetActive(true);
  }
}

void PanelQueue::ShowIn(Component& from, GameObject* panel) {
  if (!panel) return;
  if (PanelQueue* queue = from.FindObjectOfType<PanelQueue>())
    queue->Show(panel);
  else
    panel->SetActive(true);
}

}  // namespace tf
