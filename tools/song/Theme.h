#pragma once
#include <cstdint>
#include <vector>

#include "tools/song/AbcSource.h"
#include "tools/song/MidiFile.h"

namespace tf::song {

// The followed voice's tune as played: the top note of each onset (a chord's highest note), in
// time order, with the tick of its onset.
struct TuneNote {
  int64_t tick = 0;
  int pitch = 0;
};
std::vector<TuneNote> TuneOf(const MidiTrack& track, int division);

// Where the steps (semitones between successive notes) first occur in the tune: the index of
// the note they start from. Otherwise nothing; `longest` and `at` then tell the longest opening
// of the steps that does occur and where.
struct ThemeMatch {
  bool found = false;
  size_t at = 0;       // tune index of the (longest) match
  size_t longest = 0;  // steps matched there
};
ThemeMatch FindTheme(const std::vector<TuneNote>& tune, const std::vector<int>& steps);

// Refuses a song whose followed voice does not play the opening of its theme, naming the file,
// the %%tilefall-theme line and the bar where the nearest match breaks off.
void CheckTheme(const AbcSource& source, const MidiFile& midi);

}  // namespace tf::song
