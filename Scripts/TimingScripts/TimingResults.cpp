/*
 * Draws a game's hits as points over the song's length and offers an audio offset taken from their
 * mean. Start has to run while the tiles are still at their starting heights, since it works out
 * the song's length from them. Show then fills the plot and the texts and leaves its proposal in
 * proposed_, which SetOffset applies. Point objects are kept and reused from one Show to the next.
 */
#include "Scripts/TimingScripts/TimingResults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Scripts/TilesScripts/OverlapDetector.h"
#include "platform/engine/Engine.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/Widgets.h"

namespace tf {

void TimingResults::Reflect(TypeBuilder<TimingResults>& t) {
  t.Field("RangeMs", &TimingResults::RangeMs);
  t.Field("Inset", &TimingResults::Inset);
  t.Field("PerfectZone", &TimingResults::PerfectZone);
  t.Field("MeanLine", &TimingResults::MeanLine);
  t.Field("MeanText", &TimingResults::MeanText);
  t.Field("SpreadText", &TimingResults::SpreadText);
  t.Field("PromptText", &TimingResults::PromptText);
  t.Field("SetOffsetButton", &TimingResults::SetOffsetButton);
  t.Method("SetOffset", &TimingResults::SetOffset);
}

namespace {

std::string Signed(long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%+ld ms", ms);
  return text;
}

// "23 ms late", "8 ms early".
std::string Lean(long ms) {
  // Zero would come out as early, so Show words a rounded mean of 0 itself.
  return std::to_string(std::labs(ms)) + (ms > 0 ? " ms late" : " ms early");
}

}  // namespace

void TimingResults::Start() {
  // Every tile stands at its start height now: the last one's time is the song's length.
  for (const OverlapDetector* tile : FindObjectsOfType<OverlapDetector>()) {
    float line = (tile->MinP + tile->MaxP) / 2;
    // Distance above the middle of the tile's band, divided by its speed: 80 units at a speed of 8
    // is 10 s.
    float seconds = (tile->transform().Position().y - line) / tile->GameSpeed;
    songSeconds_ = std::max(songSeconds_, seconds);
  }
  // The "Perfect!" band of the tiles behind the points.
  if (const auto* tile = FindObjectOfType<OverlapDetector>(); tile && PerfectZone) {
    float bandMs = (tile->MaxP - tile->MinP) / 2 / tile->GameSpeed * 1000;
    // With a band from -1 to 1 and a speed of 8, bandMs is 125; at a RangeMs of 150 that is 5/6 of
    // the plot's height. The cap keeps a wider band inside the plot.
    PerfectZone->size.y = (gameObject->size.y - 2 * Inset) * std::min(1.0f, bandMs / RangeMs);
  }
  SetShown(SetOffsetButton, false);
}

Image* TimingResults::PointAt(size_t index) {
  while (points_.size() <= index) {
    GameObject* o = scene().CreateObject("Point" + std::to_string(points_.size() + 1), gameObject);
    o->AddComponent(std::make_unique<Image>());
    points_.push_back(o);
  }
  GameObject* o = points_[index];
  o->transform.localScale = {1, 1, 1};
  return o->GetComponent<Image>();
}

void TimingResults::Show(const HitTimeline& hits, bool autoplayed) {
  const auto& entries = hits.Entries();
  float width = gameObject->size.x - 2 * Inset, height = gameObject->size.y - 2 * Inset;
  float span = songSeconds_;
  for (const auto& e : entries) span = std::max(span, e.songSeconds);
  // Keeps the division below from being 0/0 when neither the tiles nor the hits give a length.
  if (span <= 0) span = 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const HitTimeline::Entry& e = entries[i];
    Image* image = PointAt(i);
    GameObject* o = image->gameObject;
    // Positions count from the plot's middle, so x runs from -width / 2 to width / 2.
    float x = -width / 2 + width * std::clamp(e.songSeconds / span, 0.0f, 1.0f);
    if (e.judgement == Judgement::Miss) {
      // A failure is a line through the whole plot: it has no timing of its own.
      o->size = {4, height};
      o->transform.localPosition = {x, 0, 0};
      // A reused point may have been a circle last time, so both branches set size, shape and
      // colour.
      image->shape = "rect";
      image->color = JudgementColour(Judgement::Miss);
      image->color.a = 0.75f;
      continue;
    }
    // 75 ms late at a RangeMs of 150 stands halfway between the middle and the top.
    float y = height / 2 * std::clamp(e.errorMs / RangeMs, -1.0f, 1.0f);
    o->size = {12, 12};
    o->transform.localPosition = {x, y, 0};
    image->shape = "circle";
    image->color = JudgementColour(e.judgement);
    image->color.a = 0.9f;
  }
  // Points left over from a longer earlier list are hidden, not destroyed.
  for (size_t i = entries.size(); i < points_.size(); ++i)
    points_[i]->transform.localScale = {0, 0, 1};

  HitTimeline::Summary s = hits.Summarize();
  long mean = std::lround(s.meanMs);
  if (MeanLine) {
    float along = std::clamp(static_cast<float>(s.meanMs) / RangeMs, -1.0f, 1.0f);
    MeanLine->transform.localPosition = {0, height / 2 * along, 0};
    SetShown(MeanLine, s.hits > 0);
  }
  if (s.hits == 0) {
    SetText(MeanText, "No hits to time.");
    SetText(SpreadText, "");
  } else {
    SetText(MeanText, "Average: " + (mean == 0 ? std::string("on time") : Lean(mean)));
    SetText(SpreadText, "Spread: " + std::to_string(std::lround(s.spreadMs)) + " ms");
  }

  const int current = engine().Settings().audioOffsetMs;
  proposed_ = autoplayed ? std::nullopt : ProposedOffsetMs(s, current);
  std::string prompt;
  if (proposed_) {
    prompt = "You hit " + Lean(mean) + " on average: set the offset to " + Signed(*proposed_) + "?";
  } else if (!autoplayed && s.hits >= kOffsetProposalMinHits) {
    // With enough hits and a mean past the minimum, the one reason left for having no proposal is
    // that the clamp gave back the current offset.
    prompt = std::abs(s.meanMs) < kOffsetProposalMinMeanMs
                 ? "Your timing is centred: the offset can stay."
                 : "You hit " + Lean(mean) + " on average: the offset is at its limit.";
  }
  SetText(PromptText, prompt);
  SetShown(PromptText, !prompt.empty());
  SetShown(SetOffsetButton, proposed_.has_value());
}

void TimingResults::SetOffset() {
  if (!proposed_) return;
  // Works on a copy, so the other settings are handed back as they were.
  PlayerSettings settings = engine().Settings();
  settings.audioOffsetMs = *proposed_;
  std::string why;
  bool written = engine().ChangeSettings(settings, &why);
  std::string done = "Audio offset set to " + Signed(settings.audioOffsetMs) + ".";
  SetText(PromptText, written ? done : done + " Not saved: " + why);
  SetShown(SetOffsetButton, false);
  Log().Info("settings: audio offset " + std::to_string(settings.audioOffsetMs) +
             " ms, from the results" + (why.empty() ? "" : " (" + why + ")"));
  // A further call does nothing until Show makes a new proposal.
  proposed_.reset();
}

}  // namespace tf
