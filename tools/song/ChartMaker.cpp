#include "tools/song/ChartMaker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "tools/song/SongRules.h"

namespace tf::song {

using chart::Note;
using chart::NoteKind;

namespace {

constexpr double kSilenceForSwipe = 0.12;  // the voice rests this long after a phrase-end note
constexpr double kLongNote = 1.0;          // always a hold from this length on

struct Onset {
  int64_t tick = 0;
  double time = 0;
  double length = 0;         // seconds of its longest note
  double silence = 0;        // seconds the voice rests after it, before its next onset
  std::vector<int> pitches;  // highest first
  int bar = 1;
};

std::vector<Onset> OnsetsOf(const MidiTrack& track, const MidiFile& midi,
                            const SongTimeline& timeline) {
  // A chord spread by abc2midi's chord attack is judged at its first onset.
  const int64_t step = ChordSpread(midi.Division());
  std::map<int64_t, Onset> byTick;
  int64_t chordTick = -1, latestTick = -1;
  for (const MidiNote& n : track.notes) {
    if (n.channel == 9) continue;
    if (chordTick < 0 || n.startTick - latestTick > step) chordTick = n.startTick;
    latestTick = n.startTick;
    Onset& o = byTick[chordTick];
    o.tick = chordTick;
    o.time = timeline.Time(chordTick);
    o.length = std::max(o.length, timeline.Time(n.endTick) - o.time);
    o.pitches.push_back(n.pitch);
    o.bar = midi.BarAt(chordTick);
  }
  std::vector<Onset> onsets;
  for (auto& [tick, o] : byTick) {
    std::sort(o.pitches.rbegin(), o.pitches.rend());
    o.pitches.erase(std::unique(o.pitches.begin(), o.pitches.end()), o.pitches.end());
    onsets.push_back(o);
  }
  for (size_t i = 0; i + 1 < onsets.size(); ++i)
    onsets[i].silence = std::max(0.0, onsets[i + 1].time - (onsets[i].time + onsets[i].length));
  return onsets;
}

// Keeps the onsets a player can take at the difficulty's density: the final note, then the
// longest notes first, each at least `gap` from every kept one.
std::vector<Onset> Thin(const std::vector<Onset>& onsets, double gap) {
  std::vector<size_t> order(onsets.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const size_t last = onsets.size() - 1;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if ((a == last) != (b == last)) return a == last;
    if (onsets[a].length != onsets[b].length) return onsets[a].length > onsets[b].length;
    return a < b;
  });
  std::map<double, size_t> kept;
  for (size_t i : order) {
    const double t = onsets[i].time;
    auto after = kept.lower_bound(t);
    if (after != kept.end() && after->first - t < gap - 1e-9) continue;
    if (after != kept.begin() && t - std::prev(after)->first < gap - 1e-9) continue;
    kept.emplace(t, i);
  }
  std::vector<Onset> result;
  for (auto& [t, i] : kept) result.push_back(onsets[i]);
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int Points(const Note& n) {
  return n.kind == NoteKind::Hold ? n.upScore : n.kind == NoteKind::Swipe ? 5 : 2;
}

}  // namespace

double MinTileGap(const std::string& difficulty) {
  return difficulty == "Easy" ? 0.48 : difficulty == "Medium" ? 0.24 : 0.14;
}

MadeChart MakeChart(const AbcSource& source, const MidiFile& midi, const SongTimeline& timeline) {
  const std::string& file = source.path;
  const std::string& difficulty = source.difficulty;
  auto refuse = [&](int bar, const std::string& what) -> SongError {
    return SongError(file + ": bar " + std::to_string(bar) + ": " + what);
  };
  const MidiTrack& voice = midi.Tracks().at(static_cast<size_t>(source.followTrack));
  std::vector<Onset> all = OnsetsOf(voice, midi, timeline);
  if (all.empty()) throw SongError(file + ": the followed voice has no notes");
  // The final tap stops the music: it falls on the piece's last note, even when another voice
  // strikes that after the followed voice's last.
  const int64_t spread = ChordSpread(midi.Division());
  const MidiNote* lastNote = nullptr;
  for (const MidiTrack& t : midi.Tracks())
    for (const MidiNote& n : t.notes)
      if (n.channel != 9 && (!lastNote || n.startTick > lastNote->startTick ||
                             (n.startTick == lastNote->startTick && n.pitch > lastNote->pitch)))
        lastNote = &n;
  if (lastNote && lastNote->startTick > all.back().tick + spread) {
    Onset closing;
    closing.tick = lastNote->startTick;
    closing.time = timeline.Time(closing.tick);
    closing.length = timeline.Time(lastNote->endTick) - closing.time;
    closing.pitches = {lastNote->pitch};
    closing.bar = midi.BarAt(closing.tick);
    all.back().silence = std::max(0.0, closing.time - (all.back().time + all.back().length));
    all.push_back(closing);
  }
  const std::vector<Onset> onsets = Thin(all, MinTileGap(difficulty));

  std::vector<double> lengths;
  int lowest = 127, highest = 0;
  for (const Onset& o : onsets) {
    lengths.push_back(o.length);
    lowest = std::min(lowest, o.pitches.back());
    highest = std::max(highest, o.pitches.front());
  }
  const double holdFrom = std::max(0.5, 1.5 * Median(lengths));

  MadeChart made;
  made.chart.title = source.title;
  made.chart.artist = source.composer;
  std::vector<Tile>& tiles = made.tiles;
  std::array<double, 4> laneEnd;
  laneEnd.fill(-1e9);
  int prevPitch = -1, prevLane = 1;
  const int maxFingers = MaxFingers(difficulty);

  for (size_t k = 0; k < onsets.size(); ++k) {
    const Onset& o = onsets[k];
    const bool final = k + 1 == onsets.size();
    const Onset* next = final ? nullptr : &onsets[k + 1];
    // The final tile ends the game; one tile, so that nothing is left falling after it.
    const std::vector<int> pitches = final ? std::vector<int>{o.pitches.front()} : o.pitches;
    const int count = static_cast<int>(pitches.size());
    if (count > 4)
      throw refuse(o.bar, std::to_string(count) +
                              " notes at once in the followed voice; the field has 4 lanes");

    Note base;
    base.time = o.time;
    if (count == 1 && !final) {
      const int up = static_cast<int>(std::lround(o.length * 4));
      if ((o.length >= holdFrom || o.length >= kLongNote) && up >= 2) {
        base.kind = NoteKind::Hold;
        base.upScore = std::min(up, 40);
      } else if (o.silence >= kSilenceForSwipe) {
        base.kind = NoteKind::Swipe;
      }
    }

    // Fingers: holds still held now, plus this onset's tiles. A hold that would need one finger
    // too many is shortened to end in time, or becomes a tap. The final tap, which ends the
    // game, needs two fingers at most whatever the difficulty.
    const int fingers = final ? std::min(kFinalFingers, maxFingers) : maxFingers;
    auto heldNow = [&]() {
      std::vector<size_t> held;
      for (size_t j = 0; j < tiles.size(); ++j) {
        const Note& h = tiles[j].note;
        if (h.kind == NoteKind::Hold && h.time + h.upScore / 4.0 > o.time + 1e-6) held.push_back(j);
      }
      return held;
    };
    for (auto held = heldNow(); !held.empty() && static_cast<int>(held.size()) + count > fingers;
         held = heldNow()) {
      Note& h = tiles[held.back()].note;
      const int up = static_cast<int>(std::floor((o.time - h.time) * 4 + 1e-9));
      if (up >= 2) {
        h.upScore = up;
      } else {
        h.kind = NoteKind::Tap;
        h.upScore = 0;
      }
      laneEnd[h.lane] = LaneSpan(h).second;
    }
    if (count > maxFingers)
      throw refuse(o.bar, std::to_string(count) + " notes at once need " + std::to_string(count) +
                              " fingers (" + difficulty + " allows " + std::to_string(maxFingers) +
                              ")");

    // Lanes: the top note moves with the melody, a step one lane and a leap two; a repeated
    // note keeps its lane. At the field's edge the melody goes on along it. A lane is free when
    // the tile before in it has passed.
    const int pitch = pitches.front();
    int desired;
    if (prevPitch < 0)
      desired = highest == lowest ? 1 : (pitch - lowest) * 4 / (highest - lowest + 1);
    else if (pitch == prevPitch)
      desired = prevLane;
    else
      desired = std::clamp(
          prevLane + (pitch > prevPitch ? 1 : -1) * (std::abs(pitch - prevPitch) <= 4 ? 1 : 2), 0,
          3);
    Note probe = base;
    auto isFree = [&](int lane) {
      probe.lane = lane;
      return LaneSpan(probe).first >= laneEnd[static_cast<size_t>(lane)] + kLaneGap - 1e-9;
    };
    std::vector<int> lanes;
    for (int l = 0; l < 4; ++l)
      if (isFree(l)) lanes.push_back(l);
    // Nearest to the wanted lane; between two as near, the one the melody moves towards.
    const bool rising = prevPitch < 0 || pitch >= prevPitch;
    auto cost = [&](int l) {
      return std::abs(l - desired) * 2 + ((l > desired) != rising ? 1 : 0);
    };
    std::stable_sort(lanes.begin(), lanes.end(), [&](int a, int b) { return cost(a) < cost(b); });
    if (static_cast<int>(lanes.size()) < count) {
      if (count == 1 && !final) continue;  // no lane has room: the note is left to the music
      throw refuse(o.bar, "a tile would overlap another in its lane (" + std::to_string(count) +
                              " at once, " + std::to_string(lanes.size()) + " lanes free)");
    }
    lanes.resize(static_cast<size_t>(count));
    std::sort(lanes.rbegin(), lanes.rend());  // the highest note to the right

    for (int i = 0; i < count; ++i) {
      Note n = base;
      n.lane = lanes[static_cast<size_t>(i)];
      if (count > 1) n.kind = NoteKind::Tap;
      if (n.kind == NoteKind::Swipe) {
        const bool rises = next && next->pitches.front() > pitch;
        if (n.lane == 0 && !rises)
          n.left = true;  // off the field's edge: the flight crosses no lane
        else if (n.lane == 3 && rises)
          n.right = true;
        else if (rises)
          n.up = true;
        else
          n.down = true;
      }
      if (final) n.last = n.final = true;
      laneEnd[static_cast<size_t>(n.lane)] = LaneSpan(n).second;
      tiles.push_back({n, o.bar});
    }
    prevLane = lanes.front();
    prevPitch = pitch;
  }

  if (auto problem = FindUnplayable(tiles, difficulty)) throw SongError(file + ": " + *problem);
  for (const Tile& t : tiles) {
    made.chart.notes.push_back(t.note);
    made.points += Points(t.note);
  }
  const int needed = FiveStarPoints(difficulty);
  if (made.points < needed)
    throw SongError(file + ": a perfect play scores " + std::to_string(made.points) +
                    " points, and 5 stars on " + difficulty + " need " + std::to_string(needed) +
                    ": lengthen the song or give the followed voice more notes, long notes or "
                    "phrase ends");
  return made;
}

}  // namespace tf::song
