/*
 * Finds semitone clashes on the beat between the followed voice and the others, and refuses a song
 * whose clashing bars are not marked as meant. BeatsOf lays out the beats, FindClashes compares
 * what sounds on each of them, and CheckClashes holds the results against the marks in the source.
 * Positions are in MIDI ticks, with the chord spread as tolerance. The marks are checked too: one
 * on a bar without a clash is an error.
 */
#include "tools/song/Clashes.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "tools/song/InstrumentRange.h"

namespace tf::song {

namespace {

struct Beat {
  int64_t tick = 0;
  int64_t length = 0;
  int bar = 1;
  int number = 1;
};

std::vector<Beat> BeatsOf(const MidiFile& midi, int64_t end) {
  std::vector<Beat> beats;
  const int64_t quarter = midi.Division();
  for (int bar = 1;; ++bar) {
    const int64_t start = midi.BarStart(bar);
    if (start >= end) break;
    const int64_t next = midi.BarStart(bar + 1);
    // Without this, bars that do not advance would keep the loop from ever reaching end.
    if (next <= start) break;
    const TimeSignature meter = midi.MeterAt(start);
    // 6/8, 9/8 and 12/8 are counted in groups of three eighths: at 480 ticks a quarter the beat is
    // 240 * 3 = 720, two to a 6/8 bar. 3/8 keeps the plain eighth.
    const bool compound = meter.denominator == 8 && meter.numerator % 3 == 0 && meter.numerator > 3;
    const int64_t beat = std::max<int64_t>(1, quarter * 4 / meter.denominator * (compound ? 3 : 1));
    const int64_t perBar = quarter * 4 * meter.numerator / meter.denominator;
    // A pickup's beats are counted back from its end, as in the bars that follow.
    const int64_t origin = next - perBar;
    // In 3/4 at 480 ticks a quarter, a pickup from 0 to 480 has its origin at -960, so its one
    // beat gets number 3.
    for (int k = 0; origin + k * beat < next; ++k)
      if (origin + k * beat >= start) beats.push_back({origin + k * beat, beat, bar, k + 1});
  }
  return beats;
}

// The distance from b up to a with octaves dropped, from 0 to 11: 61 against 60 gives 1, as 73
// does, while 60 against 61 gives 11. The added 12 is for negative remainders.
int Interval(int a, int b) {
  return ((a - b) % 12 + 12) % 12;
}

}  // namespace

std::vector<Clash> FindClashes(const MidiFile& midi, int followTrack) {
  const auto& tracks = midi.Tracks();
  const int64_t spread = ChordSpread(midi.Division());
  int64_t end = 0;
  for (const MidiTrack& t : tracks)
    for (const MidiNote& n : t.notes) end = std::max(end, n.endTick);
  // abc2midi starts a note a tick after its place; a chord's notes may follow one another.
  // A pair is judged on the first beat after one of its notes is struck: on it, or since the
  // beat before (a syncopation); pairs held on from before were judged then.
  auto struckSince = [&](const MidiNote& n, const Beat& b) {
    // The window is one beat long, shifted by the spread: with beats of 480 and a spread of 10,
    // the beat at 960 takes strikes from 491 to 970.
    return n.startTick > b.tick - b.length + spread && n.startTick <= b.tick + spread;
  };
  auto soundsAt = [&](const MidiNote& n, int64_t t) {
    return n.startTick <= t + spread && n.endTick > t + spread;
  };

  std::vector<Clash> clashes;
  const MidiTrack& followed = tracks.at(static_cast<size_t>(followTrack));
  for (const Beat& beat : BeatsOf(midi, end)) {
    struct Sounding {
      const MidiNote* note;
      int track;
    };
    std::vector<Sounding> others;
    for (size_t t = 1; t < tracks.size(); ++t) {
      if (static_cast<int>(t) == followTrack) continue;
      for (const MidiNote& n : tracks[t].notes)
        if (n.channel != 9 && soundsAt(n, beat.tick)) others.push_back({&n, static_cast<int>(t)});
    }
    for (const MidiNote& f : followed.notes) {
      if (f.channel == 9 || !soundsAt(f, beat.tick)) continue;
      // abc2midi ends a note a tick or so early: "more than half a beat" with that margin.
      if (f.endTick - std::max(f.startTick, beat.tick) <= beat.length / 2 + spread) continue;
      for (const Sounding& o : others) {
        if (!struckSince(f, beat) && !struckSince(*o.note, beat)) continue;
        const int interval = Interval(f.pitch, o.note->pitch);
        const char* name = interval == 1    ? "a minor second"
                           : interval == 11 ? "a major seventh"
                                            : nullptr;
        if (!name) continue;
        clashes.push_back({beat.bar, beat.number, f.pitch, o.note->pitch, o.track, name});
      }
    }
  }
  return clashes;
}

void CheckClashes(const AbcSource& source, const MidiFile& midi) {
  const std::vector<Clash> clashes = FindClashes(midi, source.followTrack);
  const std::set<int> marked(source.clashOk.begin(), source.clashOk.end());
  // Holds the first clash of each unmarked bar, as pointers into clashes, which must not change
  // meanwhile.
  std::vector<const Clash*> refused;
  std::set<int> refusedBars, clashBars;
  for (const Clash& c : clashes) {
    clashBars.insert(c.bar);
    if (marked.count(c.bar)) continue;
    if (refusedBars.insert(c.bar).second) refused.push_back(&c);
  }
  auto voiceName = [&](int track) {
    return track - 1 < static_cast<int>(source.voices.size())
               ? "voice " + source.voices[static_cast<size_t>(track - 1)]
               : "track " + std::to_string(track);
  };
  if (!refused.empty()) {
    const Clash& c = *refused.front();
    std::ostringstream what;
    what << source.path << ": bar " << c.bar << ": on beat " << c.beat << " the followed voice's "
         << NoteName(c.melody) << " clashes with " << NoteName(c.other) << " of "
         << voiceName(c.track) << " (" << c.interval
         << "): change the notes, or mark the bar %%tilefall-clash-ok " << c.bar
         << " if it is meant";
    if (refused.size() > 1) {
      what << " (clashes also in bar";
      what << (refused.size() > 2 ? "s" : "");
      for (size_t i = 1; i < refused.size() && i <= 8; ++i) what << " " << refused[i]->bar;
      if (refused.size() > 9) what << " ...";
      what << ")";
    }
    throw SongError(what.str());
  }
  // Reached only when no clash was refused. A leftover mark would otherwise hide a clash written
  // into that bar later.
  for (int bar : marked)
    if (!clashBars.count(bar))
      throw SongError(source.path + ": bar " + std::to_string(bar) +
                      " is marked %%tilefall-clash-ok but has no clash on the beat");
}

}  // namespace tf::song
