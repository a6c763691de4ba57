/*
 * Keeps a song's hits and failures in order, hands each one to the listener, and turns them into
 * averages and a suggested audio offset. Hit and Miss both go through Add, so the stored list and
 * the listener get the same entries. Summarize counts misses but keeps them out of the mean and
 * the spread, and ProposedOffsetMs works from such a summary and the current offset.
 */
#include "Scripts/TimingScripts/HitTimeline.h"

#include <algorithm>
#include <cmath>

#include "platform/settings/PlayerSettings.h"

namespace tf {

Color JudgementColour(Judgement judgement) {
  switch (judgement) {
    case Judgement::Perfect:
      return {1, 0.85f, 0.3f, 1};
    case Judgement::Great:
      return {0.45f, 0.9f, 1, 1};
    case Judgement::Good:
      return {0.75f, 1, 0.6f, 1};
    case Judgement::Miss:
      break;
  }
  return {1, 0.3f, 0.35f, 1};
}

void HitTimeline::Hit(float songSeconds, float errorMs, Judgement judgement) {
  Add({songSeconds, errorMs, judgement});
}

void HitTimeline::Miss(float songSeconds) {
  Add({songSeconds, 0, Judgement::Miss});
}

void HitTimeline::Add(const Entry& entry) {
  // Stored first, so a listener that looks at Entries() already finds the new one.
  entries_.push_back(entry);
  if (listener_) listener_(entry);
}

HitTimeline::Summary HitTimeline::Summarize() const {
  Summary s;
  double sum = 0;
  for (const Entry& e : entries_) {
    if (e.judgement == Judgement::Miss) {
      ++s.misses;
      continue;
    }
    ++s.hits;
    sum += e.errorMs;
  }
  // With no hits the mean and the spread stay 0; dividing would give NaN.
  if (s.hits == 0) return s;
  s.meanMs = sum / s.hits;
  double squares = 0;
  for (const Entry& e : entries_)
    if (e.judgement != Judgement::Miss) squares += (e.errorMs - s.meanMs) * (e.errorMs - s.meanMs);
  s.spreadMs = std::sqrt(squares / s.hits);
  return s;
}

std::optional<int> ProposedOffsetMs(const HitTimeline::Summary& summary, int currentOffsetMs) {
  if (summary.hits < kOffsetProposalMinHits) return std::nullopt;
  if (std::abs(summary.meanMs) < kOffsetProposalMinMeanMs) return std::nullopt;
  // A late player needs the tiles later against the music: a larger offset.
  long proposed = std::clamp(currentOffsetMs + std::lround(summary.meanMs),
                             -static_cast<long>(PlayerSettings::kMaxOffsetMs),
                             static_cast<long>(PlayerSettings::kMaxOffsetMs));
  // Happens at the limit, where the clamp gives back the current value.
  if (proposed == currentOffsetMs) return std::nullopt;
  return static_cast<int>(proposed);
}

}  // namespace tf
