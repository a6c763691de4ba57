#pragma once
#include <map>
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// Plays named states that animate the object's local scale from one value to another over a
// duration of game time (a pulse goes out and back).
class Animator : public Component {
 public:
  struct State {
    float duration = 0.25f;
    Vec3 from{1, 1, 1};
    Vec3 to{1, 1, 1};
    bool pingPong = false;
  };
  static void Reflect(TypeBuilder<Animator>& t);
  void Start() override;
  void Update() override;

  bool HasState(const std::string& name) const { return states.count(name) > 0; }
  // Plays a state from its start.
  void Play(const std::string& state);
  // Ends the playing state where it is; the scale stays as the caller leaves it.
  void Stop() { current_.clear(); }
  const std::string& CurrentState() const { return current_; }
  int PlayCount() const { return plays_; }

  std::map<std::string, State> states;
  Vec3 restScale{1, 1, 1};

 private:
  std::string current_;
  float elapsed_ = 0;
  int plays_ = 0;
};

}  // namespace tf
