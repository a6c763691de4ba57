/*
 * Checks that the followed voice plays its theme: the track is reduced to one pitch per onset,
 * then the differences between neighbouring pitches are compared with the theme's steps. A
 * transposed theme therefore matches, and rhythm plays no part.
 */
#include "tools/song/Theme.h"

#include <sstream>

#include "tools/song/InstrumentRange.h"

namespace tf::song {

std::vector<TuneNote> TuneOf(const MidiTrack& track, int division) {
  const int64_t step = ChordSpread(division);
  std::vector<TuneNote> tune;
  int64_t latest = -1;
  for (const MidiNote& n : track.notes) {
    if (n.channel == 9) continue;
    // The gap is measured from the previous note, not the chord's first, so a rolled chord may
    // spread further than one step: with a step of 10, onsets 0, 8 and 16 form one entry at tick
    // 0. This relies on notes in start order.
    if (!tune.empty() && n.startTick - latest <= step) {
      tune.back().pitch = std::max(tune.back().pitch, n.pitch);
    } else {
      tune.push_back({n.startTick, n.pitch});
    }
    latest = n.startTick;
  }
  return tune;
}

ThemeMatch FindTheme(const std::vector<TuneNote>& tune, const std::vector<int>& steps) {
  ThemeMatch best;
  for (size_t i = 0; i < tune.size(); ++i) {
    size_t k = 0;
    while (k < steps.size() && i + k + 1 < tune.size() &&
           tune[i + k + 1].pitch - tune[i + k].pitch == steps[k])
      ++k;
    if (k == steps.size()) return {true, i, k};
    // Strictly greater, so the earliest of equally long matches is kept.
    if (k > best.longest) best = {false, i, k};
  }
  return best;
}

namespace {
std::string Step(int step) {
  return (step > 0 ? "+" : "") + std::to_string(step);
}
}  // namespace

void CheckTheme(const AbcSource& source, const MidiFile& midi) {
  const MidiTrack& voice = midi.Tracks().at(static_cast<size_t>(source.followTrack));
  const std::vector<TuneNote> tune = TuneOf(voice, midi.Division());
  const ThemeMatch match = FindTheme(tune, source.theme);
  if (match.found) return;
  std::ostringstream what;
  what << source.path << ":" << source.themeLine << ": the followed voice " << source.follow
       << " never plays the theme's opening (";
  for (size_t i = 0; i < source.theme.size(); ++i) what << (i ? " " : "") << Step(source.theme[i]);
  what << ")";
  if (match.longest > 0) {
    // A match of 2 steps from note 3 covers notes 3 to 5, so last is 5 and the break lies between
    // notes 5 and 6.
    const size_t last = match.at + match.longest;  // the note after which the match breaks off
    what << "; the nearest, at bar " << midi.BarAt(tune[match.at].tick) << ", breaks off after "
         << match.longest << " of " << source.theme.size() << " steps: ";
    if (last + 1 < tune.size())
      what << "bar " << midi.BarAt(tune[last + 1].tick) << " goes " << NoteName(tune[last].pitch)
           << " to " << NoteName(tune[last + 1].pitch) << ", "
           << Step(tune[last + 1].pitch - tune[last].pitch) << " where the theme has "
           << Step(source.theme[match.longest]);
    else
      what << "the tune ends there";
  }
  throw SongError(what.str());
}

}  // namespace tf::song
