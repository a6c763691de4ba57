#pragma once
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tf::song {

class SongError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One event of a track that reaches the synthesiser, with its absolute tick.
struct MidiEvent {
  int64_t tick = 0;
  uint8_t status = 0;  // with the channel in the low nibble
  uint8_t data1 = 0, data2 = 0;
  int order = 0;  // position in the file, so that equal ticks keep their written order
};

struct MidiNote {
  int64_t startTick = 0, endTick = 0;
  int pitch = 0, velocity = 0, channel = 0;
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // channel messages only, in file order
  std::vector<MidiNote> notes;    // note-on paired with its note-off, in onset order
  int program = -1;               // the first program change, -1 when the track sets none
};

struct TimeSignature {
  int64_t tick = 0;
  int numerator = 4, denominator = 4;
};

// abc2midi may spread a chord's notes a few ticks apart, one after the other (its chord attack,
// 10 of 480 ticks a quarter): a note that starts within this many ticks of the chord's latest
// note belongs to it.
inline int64_t ChordSpread(int division) {
  return std::max<int64_t>(1, 12 * division / 480);
}

// A Standard MIDI File (format 0 or 1) read whole: tracks, the tempo map and the meters.
class MidiFile {
 public:
  static MidiFile Parse(const std::vector<uint8_t>& bytes);
  static MidiFile Load(const std::string& path);

  int Division() const { return division_; }
  const std::vector<MidiTrack>& Tracks() const { return tracks_; }
  // Seconds from tick 0 through the tempo map (500000 us per quarter until the first tempo).
  double Seconds(int64_t tick) const;
  // The 1-based bar that holds `tick`, counted from tick 0 in the meters of the file.
  int BarAt(int64_t tick) const;
  // The tick where bar `bar` (1-based) begins.
  int64_t BarStart(int bar) const;
  // The meter in force at `tick`.
  TimeSignature MeterAt(int64_t tick) const;
  // The first bar is a pickup of this many ticks (the MIDI file does not say): bar 2, the
  // first full bar, starts there.
  void SetPickup(int64_t ticks);
  int64_t Pickup() const { return pickup_; }

 private:
  struct Tempo {
    int64_t tick;
    double microsPerQuarter;
    double secondsAtTick;
  };
  int64_t TicksPerBar(const TimeSignature& meter) const;
  int64_t BarOrigin(size_t meter) const;  // where the bars of meters_[meter] are counted from
  int division_ = 480;
  std::vector<MidiTrack> tracks_;
  std::vector<Tempo> tempi_;
  std::vector<TimeSignature> meters_;
  int64_t pickup_ = 0;
};

}  // namespace tf::song
