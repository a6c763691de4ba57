#pragma once
#include <vector>

#include "Scripts/TimingScripts/HitTimeline.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

class GameController;
class Image;

// The scale under the judgement line: a mark for each hit, placed by how early (left) or late
// (right) it was, in its judgement's colour, fading out. The marks are made once, at scene
// start, and reused oldest first. It appears when play starts (not on the start card), and not
// at all when the player's settings turn it off.
class HitErrorMeter : public Component {
 public:
  static void Reflect(TypeBuilder<HitErrorMeter>& t);
  void Start() override;
  void Update() override;

  // The error at each end of the scale; a hit further off stands at the end.
  float SpanMs = 120;
  float FadeSeconds = 2;
  int MarkCount = 24;
  // The scale the marks stand on, and the part of it the "Perfect!" band covers.
  GameObject* Track = nullptr;
  GameObject* PerfectZone = nullptr;

 private:
  struct Mark {
    GameObject* object = nullptr;
    Image* image = nullptr;
    float age = 0;
    bool shown = false;
  };
  void Place(const HitTimeline::Entry& entry);
  void Hide(Mark& mark);

  GameController* controller_ = nullptr;
  bool started_ = false;
  std::vector<Mark> marks_;
  size_t next_ = 0;
  float halfWidth_ = 300;
  float markHeight_ = 40;
};

}  // namespace tf
