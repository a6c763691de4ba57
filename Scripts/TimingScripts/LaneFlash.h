#pragma once
#include <array>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

class Camera;
class GameController;
class SpriteRenderer;

// Lights a lane of the play field where a finger (or a lane key) goes down while the song
// plays, tile or no tile, and lets the light fade out. The lanes are its children, one column
// sprite each, left to right; an unlit lane has a zero scale.
class LaneFlash : public Component {
 public:
  static void Reflect(TypeBuilder<LaneFlash>& t);
  void Start() override;
  void Update() override;

  float FadeSeconds = 0.15f;

 private:
  struct Lane {
    GameObject* object = nullptr;
    SpriteRenderer* sprite = nullptr;
    float peak = 0;  // the sprite's alpha when lit
    float age = 0;
    bool lit = false;
  };
  void Light(Lane& lane);

  std::array<Lane, 4> lanes_{};
  size_t count_ = 0;
  float laneWidth_ = 2;
  GameController* controller_ = nullptr;
  const Camera* camera_ = nullptr;
};

}  // namespace tf
