#include "Scripts/TimingScripts/HitErrorMeter.h"

#include <algorithm>
#include <memory>
#include <string>

#include "Scripts/GameController.h"
#include "Scripts/TilesScripts/OverlapDetector.h"
#include "platform/engine/Engine.h"
#include "platform/time/GameTime.h"
#include "platform/ui/Widgets.h"

namespace tf {

void HitErrorMeter::Reflect(TypeBuilder<HitErrorMeter>& t) {
  t.Field("SpanMs", &HitErrorMeter::SpanMs);
  t.Field("FadeSeconds", &HitErrorMeter::FadeSeconds);
  t.Field("MarkCount", &HitErrorMeter::MarkCount);
  t.Field("Track", &HitErrorMeter::Track);
  t.Field("PerfectZone", &HitErrorMeter::PerfectZone);
}

void HitErrorMeter::Start() {
  controller_ = FindObjectOfType<GameController>();
  if (!engine().Settings().showHitErrors || !controller_) {
    gameObject->SetActive(false);
    return;
  }
  // A zero scale hides it without changing what is active (scene lookups stay cached).
  transform().localScale = {0, 0, 1};
  if (Track) halfWidth_ = Track->size.x / 2;
  markHeight_ = gameObject->size.y * 0.8f;
  // The "Perfect!" band of the tiles, as a time either side of its middle.
  if (const auto* tile = FindObjectOfType<OverlapDetector>(); tile && PerfectZone) {
    float bandMs = (tile->MaxP - tile->MinP) / 2 / tile->GameSpeed * 1000;
    PerfectZone->size.x = 2 * halfWidth_ * std::min(1.0f, bandMs / SpanMs);
  }
  marks_.resize(static_cast<size_t>(std::max(1, MarkCount)));
  for (size_t i = 0; i < marks_.size(); ++i) {
    GameObject* o = scene().CreateObject("Mark" + std::to_string(i + 1), gameObject);
    o->size = {10, markHeight_};
    auto image = std::make_unique<Image>();
    image->shape = "rounded";
    marks_[i] = {o, image.get(), 0, false};
    o->AddComponent(std::move(image));
    Hide(marks_[i]);
  }
  controller_->hits.SetListener(Guard([this](const HitTimeline::Entry& entry) { Place(entry); }));
}

void HitErrorMeter::Place(const HitTimeline::Entry& entry) {
  // A failure has no timing to show: the tile was never touched.
  if (entry.judgement == Judgement::Miss) return;
  Mark& mark = marks_[next_];
  next_ = (next_ + 1) % marks_.size();
  float along = std::clamp(entry.errorMs / SpanMs, -1.0f, 1.0f);
  mark.object->transform.localPosition = {along * halfWidth_, 0, 0};
  mark.object->transform.localScale = {1, 1, 1};
  mark.image->color = JudgementColour(entry.judgement);
  mark.age = 0;
  mark.shown = true;
}

void HitErrorMeter::Hide(Mark& mark) {
  mark.object->transform.localScale = {0, 0, 1};
  mark.shown = false;
}

void HitErrorMeter::Update() {
  if (!started_ && !controller_->gameOver) {
    started_ = true;
    transform().localScale = {1, 1, 1};
  }
  // Real time: the marks fade alike before and after the song's last tiles speed it up.
  float dt = Time().UnscaledDeltaTime();
  for (Mark& mark : marks_) {
    if (!mark.shown) continue;
    mark.age += dt;
    if (mark.age >= FadeSeconds) {
      Hide(mark);
      continue;
    }
    // Full for the first quarter, then fading out.
    float left = 1 - mark.age / FadeSeconds;
    mark.image->color.a = std::min(1.0f, left * 4.0f / 3.0f);
  }
}

}  // namespace tf
