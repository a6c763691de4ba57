#pragma once
#include <string>
#include <vector>

#include "tools/song/AbcSource.h"
#include "tools/song/MidiFile.h"

namespace tf::song {

// A note of the followed voice that clashes on a beat with a note another voice sounds then.
// The beats are the meter's: quarters in 2/4, 3/4 and 4/4, eighths in 3/8, dotted quarters in
// 6/8, 9/8 and 12/8, halves in 2/2. A followed note is judged on a beat it sounds at when it
// sounds on for more than half a beat from there (quick passing and neighbour notes are not),
// against every note of the other voices sounding at that beat, when one of the two was struck
// on it or since the beat before. It clashes at a minor second or a major seventh, 1 or 11
// semitones apart give or take octaves (a minor ninth too). A tritone is no clash: it is the
// dominant seventh's own interval.
struct Clash {
  int bar = 1;
  int beat = 1;          // of the bar, from 1
  int melody = 0;        // the followed voice's pitch
  int other = 0;         // the other voice's pitch
  int track = 0;         // the other voice's track
  std::string interval;  // "a minor second" or "a major seventh"
};

// Every clash in time order.
std::vector<Clash> FindClashes(const MidiFile& midi, int followTrack);

// Refuses a song with a clash in a bar that %%tilefall-clash-ok does not mark, naming the file,
// the bar, the beat and the notes; and a marked bar without a clash, whose mark would hide one.
void CheckClashes(const AbcSource& source, const MidiFile& midi);

}  // namespace tf::song
