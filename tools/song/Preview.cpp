#include "tools/song/Preview.h"

#include <algorithm>

#include "tools/song/Theme.h"

namespace tf::song {

int64_t PreviewStartTick(const MidiFile& midi, const MidiTrack& followed, int bar) {
  const int64_t start = midi.BarStart(bar);
  if (bar <= 1) return start;
  const int64_t previous = midi.BarStart(bar - 1);
  const int64_t spread = ChordSpread(midi.Division());
  const bool shortFirstBar = bar == 2 && midi.Pickup() > 0;
  const int64_t from =
      shortFirstBar ? 0 : std::max(previous + spread + 1, start - (start - previous) / 2);
  // A rest is a gap longer than a 32nd note between one note's end and the next onset.
  const int64_t rest = std::max<int64_t>(1, midi.Division() / 8);

  const std::vector<TuneNote> tune = TuneOf(followed, midi.Division());
  auto endOf = [&](const TuneNote& onset) {  // the onset's longest note
    int64_t end = onset.tick;
    for (const MidiNote& n : followed.notes)
      if (n.startTick >= onset.tick && n.startTick <= onset.tick + spread)
        end = std::max(end, n.endTick);
    return end;
  };
  // Back from the bar over the notes that lead into it without a rest, none longer than the
  // last of them; a pickup is set off from what comes before by a rest or a longer note (a
  // run that goes on into the bar is none).
  int64_t first = start, reach = start, longest = -1;
  auto it = tune.rbegin();
  while (it != tune.rend() && it->tick >= start - spread) ++it;
  for (; it != tune.rend() && it->tick >= from; ++it) {
    const int64_t end = endOf(*it);
    const int64_t length = end - it->tick;
    if (end < reach - rest) break;
    if (!shortFirstBar && longest >= 0 && length > longest + spread) break;
    longest = std::max(longest, length);
    first = reach = it->tick;
  }
  if (first == start || shortFirstBar || it == tune.rend()) return first;
  const int64_t end = endOf(*it);
  const bool setOff = end < first - rest || end - it->tick > longest + spread;
  return setOff ? first : start;
}

}  // namespace tf::song
