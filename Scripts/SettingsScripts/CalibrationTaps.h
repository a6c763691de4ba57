#pragma once
#include <optional>
#include <vector>

namespace tf {

// The arithmetic of measuring the audio offset by tapping along with a clicking beat, apart
// from the panel that shows it. Times are real seconds on one clock.
//
// A click is known first when it is started and later when it is heard (the device's latency
// apart). A tap belongs to the click it is nearest to, whether it comes before or after it, so
// a tap made before its click is heard waits until the click's heard moment is known. One tap
// counts per click (the first); a tap more than half a beat from every click counts for none.
//
// Outliers: a tap further from the median of all counted taps than the larger of three times
// their median absolute deviation and kMinOutlierSeconds is a mis-tap and is left out. The
// offset is the median of the taps that remain.
class CalibrationTaps {
 public:
  struct Match {
    int click = 0;     // which click (0: the first)
    double delay = 0;  // seconds after the click was heard (negative: before it)
  };
  struct Result {
    int offsetMs = 0;  // the median delay, clamped to ±maxOffsetMs
    int kept = 0;      // taps the median was taken of
    int dropped = 0;   // taps left out as outliers
  };
  static constexpr double kMinOutlierSeconds = 0.040;

  explicit CalibrationTaps(double beatSeconds) : beatSeconds_(beatSeconds) {}

  // Starts over; the first click is due at `firstDue` (it may be tapped for early).
  void Clear(double firstDue);
  // A click was started at `at`; the next is due at `nextDue`.
  void Started(double at, double nextDue);
  // The latest started click was heard at `at` (readings may refine it).
  void Heard(double at);
  void Tap(double at);
  // Matches taps whose click has been heard; returns those matched now, in the order tapped.
  std::vector<Match> Resolve();

  const std::vector<Match>& Matches() const { return matches_; }
  // When the latest started click is heard, once known.
  std::optional<double> LatestHeardAt() const {
    return clicks_.empty() ? std::nullopt : clicks_.back().heard;
  }
  int Kept() const;
  // The offset from the taps so far; none before `needed` taps remain after the outlier rule.
  std::optional<Result> Measure(int needed, int maxOffsetMs) const;

 private:
  struct Click {
    double started = 0;
    std::optional<double> heard;
  };
  double Predicted(const Click& c) const;
  std::vector<double> KeptDelays() const;

  double beatSeconds_;
  double nextDue_ = 0;
  std::vector<Click> clicks_;
  std::vector<double> pending_;
  std::vector<Match> matches_;
};

}  // namespace tf
