#pragma once
#include <cmath>
#include <cstdint>

#include "tools/song/MidiFile.h"

namespace tf::song {

// The one timeline of the music and the chart: sample frames at 44100 Hz from the start control.
// A lead-in of silence lets the first tile start above the screen.
class SongTimeline {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr double kFirstTileAt = 2.0;  // seconds: the first tile falls in from off-screen

  SongTimeline(const MidiFile& midi, int64_t firstFollowedTick) : midi_(&midi) {
    const int64_t first = std::llround(midi.Seconds(firstFollowedTick) * kSampleRate);
    leadSamples_ = std::max<int64_t>(0, std::llround(kFirstTileAt * kSampleRate) - first);
  }
  int64_t Sample(int64_t tick) const {
    return leadSamples_ + std::llround(midi_->Seconds(tick) * kSampleRate);
  }
  double Time(int64_t tick) const { return static_cast<double>(Sample(tick)) / kSampleRate; }
  int64_t LeadSamples() const { return leadSamples_; }

 private:
  const MidiFile* midi_;
  int64_t leadSamples_ = 0;
};

}  // namespace tf::song
