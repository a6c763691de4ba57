/*
 * Turns taps made along a clicking beat into an audio offset. Started and Heard record the clicks,
 * and Tap queues each tap until Resolve ties it to its nearest click and stores a match. Kept and
 * Measure read those matches alone, so a tap has no effect on them until Resolve has run after its
 * click was heard.
 */
#include "Scripts/SettingsScripts/CalibrationTaps.h"

#include <algorithm>
#include <cmath>

namespace tf {

namespace {

// Sorts its own copy, so the caller's order survives. The list must hold at least one value; {10,
// 20, 40, 50} gives 30.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

void CalibrationTaps::Clear(double firstDue) {
  clicks_.clear();
  pending_.clear();
  matches_.clear();
  nextDue_ = firstDue;
}

void CalibrationTaps::Started(double at, double nextDue) {
  clicks_.push_back({at, std::nullopt});
  nextDue_ = nextDue;
}

void CalibrationTaps::Heard(double at) {
  if (!clicks_.empty()) clicks_.back().heard = at;
}

void CalibrationTaps::Tap(double at) {
  pending_.push_back(at);
}

// Where a click is (or will be) heard: its heard moment once known, else its start plus the
// latency the last heard click had.
double CalibrationTaps::Predicted(const Click& c) const {
  if (c.heard) return *c.heard;
  // Newest first, because the latest click may not be heard yet. If a click started at 10.0 was
  // heard at 10.2, one started at 10.5 is predicted at 10.7.
  for (auto it = clicks_.rbegin(); it != clicks_.rend(); ++it)
    if (it->heard) return c.started + (*it->heard - it->started);
  return c.started;
}

std::vector<CalibrationTaps::Match> CalibrationTaps::Resolve() {
  std::vector<Match> now;
  std::vector<double> waiting;
  for (double tap : pending_) {
    // The nearest click, counting the one due next: an early tap may come before it starts.
    int nearest = -1;  // -1: the click not yet started
    double distance = std::abs(tap - Predicted(Click{nextDue_, std::nullopt}));
    for (size_t i = 0; i < clicks_.size(); ++i) {
      double d = std::abs(tap - Predicted(clicks_[i]));
      if (d < distance) {
        distance = d;
        nearest = static_cast<int>(i);
      }
    }
    // The delay needs a real heard moment, so the tap is kept and the next Resolve picks its
    // nearest click afresh.
    if (nearest < 0 || !clicks_[static_cast<size_t>(nearest)].heard) {
      waiting.push_back(tap);
      continue;
    }
    double delay = tap - *clicks_[static_cast<size_t>(nearest)].heard;
    // Dropped for good: with a 0.5 s beat, a tap 0.3 s off matches nothing.
    if (std::abs(delay) > beatSeconds_ / 2) continue;
    bool taken = std::any_of(matches_.begin(), matches_.end(),
                             [&](const Match& m) { return m.click == nearest; });
    if (taken) continue;
    matches_.push_back({nearest, delay});
    now.push_back(matches_.back());
  }
  pending_ = std::move(waiting);
  return now;
}

std::vector<double> CalibrationTaps::KeptDelays() const {
  std::vector<double> all;
  for (const Match& m : matches_) all.push_back(m.delay);
  if (all.empty()) return all;
  double median = Median(all);
  std::vector<double> deviations;
  for (double d : all) deviations.push_back(std::abs(d - median));
  // The floor protects steady tappers: a median deviation of 5 ms would otherwise reject taps 16
  // ms away.
  double limit = std::max(3 * Median(deviations), kMinOutlierSeconds);
  std::vector<double> kept;
  for (double d : all)
    if (std::abs(d - median) <= limit) kept.push_back(d);
  return kept;
}

int CalibrationTaps::Kept() const {
  return static_cast<int>(KeptDelays().size());
}

std::optional<CalibrationTaps::Result> CalibrationTaps::Measure(int needed, int maxOffsetMs) const {
  std::vector<double> kept = KeptDelays();
  // The empty check matters even when needed is 0, since Median requires a value.
  if (kept.empty() || static_cast<int>(kept.size()) < needed) return std::nullopt;
  int ms = static_cast<int>(std::lround(Median(kept) * 1000));
  Result r;
  r.offsetMs = std::clamp(ms, -maxOffsetMs, maxOffsetMs);
  r.kept = static_cast<int>(kept.size());
  r.dropped = static_cast<int>(matches_.size()) - r.kept;
  return r;
}

}  // namespace tf
