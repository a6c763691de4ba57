#pragma once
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

 private:
  struct Tempo {
    int64_t tick;
    double microsPerQuarter;
    double secondsAtTick;
  };
  int64_t TicksPerBar(const TimeSignature& meter) const;
  int division_ = 480;
  std::vector<MidiTrack> tracks_;
  std::vector<Tempo> tempi_;
  std::vector<TimeSignature> meters_;
};

}  // namespace tf::song
