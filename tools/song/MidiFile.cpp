/*
 * Decodes the bytes of a MIDI file into notes, events, a tempo map and a meter list, then answers
 * questions about time and bars from them. Parse walks the chunks with a bounds-checked reader,
 * gathers tempi and meters from every track it reads, and sorts them into file-wide lists that
 * both begin at tick 0. Seconds relies on the tempo list, and the bar methods rely on the meter
 * list. SetPickup shifts the bar count, so it has to be called before bars are asked for.
 */
#include "tools/song/MidiFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace tf::song {

namespace {

// A cursor over bytes [begin, end) of a buffer it does not own, so the buffer must outlive it.
// Reading past `end` throws instead of running into the next chunk.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& bytes, size_t begin, size_t end)
      : bytes_(bytes), pos_(begin), end_(end) {}
  bool AtEnd() const { return pos_ >= end_; }
  size_t Pos() const { return pos_; }
  uint8_t Byte() {
    if (pos_ >= end_) throw SongError("MIDI file: a chunk ends in the middle of an event");
    return bytes_[pos_++];
  }
  uint8_t Peek() const {
    if (pos_ >= end_) throw SongError("MIDI file: a chunk ends in the middle of an event");
    return bytes_[pos_];
  }
  uint32_t Big(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | Byte();
    return v;
  }
  // Seven bits per byte, high bits first; a set top bit means another byte follows. 0x81 0x48
  // gives 1, then 1 * 128 + 72 = 200.
  uint32_t VarLength() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = Byte();
      v = (v << 7) | (b & 0x7f);
      if (!(b & 0x80)) return v;
    }
    throw SongError("MIDI file: a variable-length number is longer than 4 bytes");
  }
  void Skip(uint32_t count) {
    // Compared with what is left rather than by adding to pos_, so a huge count cannot overflow.
    // pos_ does not pass end_, so the subtraction does not wrap.
    if (count > end_ - pos_) throw SongError("MIDI file: an event runs past its chunk");
    pos_ += count;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_, end_;
};

}  // namespace

MidiFile MidiFile::Parse(const std::vector<uint8_t>& bytes) {
  MidiFile file;
  Reader header(bytes, 0, bytes.size());
  if (bytes.size() < 14 || header.Big(4) != 0x4d546864 || header.Big(4) != 6)
    throw SongError("MIDI file: no MThd header");
  const uint32_t format = header.Big(2);
  const uint32_t trackCount = header.Big(2);
  const uint32_t division = header.Big(2);
  if (format > 1) throw SongError("MIDI file: only formats 0 and 1 are read");
  if (division & 0x8000 || division == 0)
    throw SongError("MIDI file: only ticks per quarter note are read");
  file.division_ = static_cast<int>(division);

  struct RawTempo {
    int64_t tick;
    int order;
    double micros;
  };
  std::vector<RawTempo> tempi;
  size_t pos = 14;
  // One counter for all tracks: events of different tracks on the same tick can still be put in
  // file order after the tracks are merged.
  int order = 0;
  for (uint32_t t = 0; t < trackCount; ++t) {
    Reader chunk(bytes, pos, bytes.size());
    if (bytes.size() - pos < 8) throw SongError("MIDI file: fewer tracks than the header says");
    const uint32_t id = chunk.Big(4);
    const uint32_t length = chunk.Big(4);
    if (length > bytes.size() - chunk.Pos())
      throw SongError("MIDI file: a track runs past the end");
    const size_t begin = chunk.Pos();
    // Set before the events are read, so the next chunk is found even when an end-of-track event
    // stops the loop below early.
    pos = begin + length;
    if (id != 0x4d54726b) continue;  // unknown chunks are skipped, as the format allows
    Reader r(bytes, begin, pos);
    MidiTrack track;
    int64_t tick = 0;
    uint8_t running = 0;
    // Holds indices into track.notes, not pointers, because the vector may move its notes as it
    // grows. A pitch struck again before its note-off has several entries, oldest first.
    std::map<std::pair<int, int>, std::vector<size_t>> open;  // (channel, pitch) -> notes
    while (!r.AtEnd()) {
      tick += r.VarLength();
      uint8_t status = r.Peek();
      if (status == 0xff) {
        r.Byte();
        const uint8_t type = r.Byte();
        const uint32_t len = r.VarLength();
        if (type == 0x51 && len == 3) {
          tempi.push_back({tick, order++, static_cast<double>(r.Big(3))});
        } else if (type == 0x58 && len >= 2) {
          const int num = r.Byte();
          const int denPower = r.Byte();
          r.Skip(len - 2);
          if (num < 1 || denPower > 6) throw SongError("MIDI file: a meter out of range");
          file.meters_.push_back({tick, num, 1 << denPower});
        } else if (type == 0x2f) {
          r.Skip(len);
          break;
        } else {
          r.Skip(len);
        }
        continue;
      }
      if (status == 0xf0 || status == 0xf7) {
        r.Byte();
        r.Skip(r.VarLength());
        continue;
      }
      // Running status: a byte below 0x80 is already data for the previous channel status, so it
      // is left unread here and becomes data1 below.
      if (status & 0x80) {
        running = r.Byte();
      } else if (!running) {
        throw SongError("MIDI file: data byte without a status");
      }
      MidiEvent e;
      e.tick = tick;
      e.status = running;
      e.order = order++;
      const uint8_t kind = running & 0xf0;
      e.data1 = r.Byte();
      // Program change and channel pressure carry one data byte. Reading a second would swallow
      // the next event's delta time.
      if (kind != 0xc0 && kind != 0xd0) e.data2 = r.Byte();
      const int channel = running & 0x0f;
      if (kind == 0x90 && e.data2 > 0) {
        open[{channel, e.data1}].push_back(track.notes.size());
        // The end is provisional until the note-off, or the end of the track, sets it.
        track.notes.push_back({tick, tick, e.data1, e.data2, channel});
      } else if (kind == 0x80 || (kind == 0x90 && e.data2 == 0)) {
        auto it = open.find({channel, e.data1});
        if (it != open.end() && !it->second.empty()) {
          // The oldest sounding note of that pitch ends first.
          track.notes[it->second.front()].endTick = tick;
          it->second.erase(it->second.begin());
        }
      } else if (kind == 0xc0 && track.program < 0) {
        track.program = e.data1;
      }
      track.events.push_back(e);
    }
    for (auto& [key, indices] : open)
      for (size_t i : indices) track.notes[i].endTick = tick;  // unterminated: ends with its track
    std::stable_sort(
        track.notes.begin(), track.notes.end(),
        [](const MidiNote& a, const MidiNote& b) { return a.startTick < b.startTick; });
    file.tracks_.push_back(std::move(track));
  }

  std::stable_sort(tempi.begin(), tempi.end(), [](const RawTempo& a, const RawTempo& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  // The default tempo guarantees an entry at tick 0, which Seconds needs. A tempo written at tick
  // 0 replaces it below.
  file.tempi_.push_back({0, 500000, 0});
  for (const RawTempo& t : tempi) {
    if (t.micros <= 0) throw SongError("MIDI file: a tempo of zero");
    const Tempo& last = file.tempi_.back();
    // Each entry stores the time already elapsed at its tick. At 480 ticks a quarter, a tempo at
    // tick 960 after the default starts at 960 * 500000 / (1e6 * 480) = 1 second.
    const double at = last.secondsAtTick + static_cast<double>(t.tick - last.tick) *
                                               last.microsPerQuarter /
                                               (1e6 * static_cast<double>(file.division_));
    if (t.tick == last.tick)
      file.tempi_.back() = {t.tick, t.micros, at};
    else
      file.tempi_.push_back({t.tick, t.micros, at});
  }
  std::stable_sort(file.meters_.begin(), file.meters_.end(),
                   [](const TimeSignature& a, const TimeSignature& b) { return a.tick < b.tick; });
  // Every track may repeat a meter change: one meter per tick, the last written.
  std::vector<TimeSignature> meters;
  for (const TimeSignature& m : file.meters_) {
    if (!meters.empty() && meters.back().tick == m.tick) meters.pop_back();
    meters.push_back(m);
  }
  file.meters_ = std::move(meters);
  // From here on meters_ is not empty and begins at tick 0; the bar methods and MeterAt count on
  // both.
  if (file.meters_.empty() || file.meters_.front().tick != 0)
    file.meters_.insert(file.meters_.begin(), TimeSignature{});
  return file;
}

MidiFile MidiFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SongError(path + ": cannot be read");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  try {
    return Parse(bytes);
  } catch (const SongError& e) {
    throw SongError(path + ": " + e.what());
  }
}

double MidiFile::Seconds(int64_t tick) const {
  // Finds the first tempo after `tick`, so the one before it is in force. A negative tick would
  // have none before it and must not be passed.
  auto it = std::upper_bound(tempi_.begin(), tempi_.end(), tick,
                             [](int64_t t, const Tempo& tempo) { return t < tempo.tick; });
  const Tempo& tempo = *(it - 1);
  return tempo.secondsAtTick + static_cast<double>(tick - tempo.tick) * tempo.microsPerQuarter /
                                   (1e6 * static_cast<double>(division_));
}

int64_t MidiFile::TicksPerBar(const TimeSignature& meter) const {
  // Multiplies before dividing to keep the ticks exact: 6/8 at 480 is 480 * 4 * 6 / 8 = 1440. A
  // tiny bar can round down to 0, which is why the callers raise the result to at least 1 before
  // dividing by it.
  return static_cast<int64_t>(division_) * 4 * meter.numerator / meter.denominator;
}

// With a pickup the origin lies before tick 0. For 480 ticks in 4/4 at 480 it is 480 - 1920 =
// -1440, so ticks 0 to 479 fall in bar 1 and tick 480 in bar 2.
int64_t MidiFile::BarOrigin(size_t meter) const {
  // A pickup is bar 1, a short one: the first full bar starts where it ends.
  if (meter == 0 && pickup_ > 0)
    return meters_[0].tick + pickup_ - std::max<int64_t>(1, TicksPerBar(meters_[0]));
  return meters_[meter].tick;
}

int MidiFile::BarAt(int64_t tick) const {
  int bar = 1;
  for (size_t i = 0; i < meters_.size(); ++i) {
    const int64_t perBar = std::max<int64_t>(1, TicksPerBar(meters_[i]));
    const int64_t origin = BarOrigin(i);
    const int64_t end = i + 1 < meters_.size() ? meters_[i + 1].tick : INT64_MAX;
    // Clamping to the origin keeps a tick that lies before it in the first bar of this meter.
    if (tick < end) return bar + static_cast<int>((std::max(tick, origin) - origin) / perBar);
    // A meter change inside a bar starts a new bar.
    bar += static_cast<int>((end - origin + perBar - 1) / perBar);
  }
  return bar;
}

// Counts bars the way BarAt does, and the two must stay in step. A bar past the last meter change
// is extrapolated in the last meter, even beyond the end of the music.
int64_t MidiFile::BarStart(int bar) const {
  int first = 1;
  for (size_t i = 0; i < meters_.size(); ++i) {
    const int64_t perBar = std::max<int64_t>(1, TicksPerBar(meters_[i]));
    const int64_t origin = BarOrigin(i);
    // The lower limit puts bar 1 of a song with a pickup at tick 0 instead of at its negative
    // origin. A bar number below `first` gives the first bar.
    auto start = [&](int b) {
      return std::max(meters_[i].tick,
                      origin + static_cast<int64_t>(std::max(0, b - first)) * perBar);
    };
    if (i + 1 == meters_.size()) return start(bar);
    const int64_t span = meters_[i + 1].tick - origin;
    // Rounded up, so a bar cut short by a meter change counts as one. In 4/4 at 480 a change at
    // tick 2880 leaves (2880 + 1919) / 1920 = 2 bars, and the new meter begins at bar 3.
    const int bars = static_cast<int>((span + perBar - 1) / perBar);
    if (bar < first + bars) return start(bar);
    first += bars;
  }
  return 0;
}

TimeSignature MidiFile::MeterAt(int64_t tick) const {
  TimeSignature meter = meters_.front();
  for (const TimeSignature& m : meters_)
    if (m.tick <= tick) meter = m;
  return meter;
}

void MidiFile::SetPickup(int64_t ticks) {
  pickup_ = std::max<int64_t>(0, ticks);
}

}  // namespace tf::song
