#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/Math.h"

namespace tf {

// How a touch of a tile was judged, or that a tile failed the game.
enum class Judgement { Perfect, Great, Good, Miss };

// The colour each judgement is shown in, in the judgement text, the meter and the results.
Color JudgementColour(Judgement judgement);

// The song's hits in the order they came, kept by the scene's game controller: the meter at
// the judgement line and the results' timing graph both read it.
class HitTimeline {
 public:
  struct Entry {
    float songSeconds = 0;  // the play field's scroll when it happened
    float errorMs = 0;      // early < 0 < late; 0 for a miss
    Judgement judgement = Judgement::Perfect;
  };
  struct Summary {
    int hits = 0;
    int misses = 0;
    double meanMs = 0;    // of the hits
    double spreadMs = 0;  // their standard deviation
  };

  // Room for this many entries, so that play does not allocate.
  void Reserve(size_t entries) { entries_.reserve(entries); }
  void Hit(float songSeconds, float errorMs, Judgement judgement);
  void Miss(float songSeconds);
  const std::vector<Entry>& Entries() const { return entries_; }
  Summary Summarize() const;
  // Told of every entry as it is added (one listener: the meter).
  void SetListener(std::function<void(const Entry&)> listener) { listener_ = std::move(listener); }

 private:
  void Add(const Entry& entry);
  std::vector<Entry> entries_;
  std::function<void(const Entry&)> listener_;
};

// The audio offset that would centre the player's hits: the current one plus their mean,
// rounded and kept within the setting's range. Only for enough hits far enough off centre to
// be a habit rather than chance, and only when it differs from the current one.
inline constexpr int kOffsetProposalMinHits = 20;
inline constexpr double kOffsetProposalMinMeanMs = 10;
std::optional<int> ProposedOffsetMs(const HitTimeline::Summary& summary, int currentOffsetMs);

}  // namespace tf
