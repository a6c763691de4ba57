#pragma once
#include <string>
#include <vector>

#include "tools/song/AbcBars.h"
#include "tools/song/MidiFile.h"

namespace tf::song {

// What a song's ABC file says about itself: the standard header fields and the %%tilefall-...
// lines that abc2midi ignores.
struct AbcSource {
  std::string path;
  std::string title;       // T:
  std::string composer;    // C:
  std::string dates;       // %%tilefall-dates: birth-death, or "traditional"
  std::string difficulty;  // %%tilefall-difficulty: Easy, Medium or Hard
  std::string follow;      // %%tilefall-follow: the voice id whose notes become tiles
  int previewBar = 0;      // %%tilefall-preview: 1-based bar of the followed voice
  // %%tilefall-theme: the opening of the piece's best-known theme as the steps in semitones
  // between its notes ("-1 +1 -1 +1 -5 +3 -2 -3"), which the followed voice must play.
  std::vector<int> theme;
  int themeLine = 0;
  // %%tilefall-clash-ok: bars (as played) whose clashes on the beat are meant ("7 15-16").
  std::vector<int> clashOk;
  WholeNotes pickup;                // a first bar shorter than the meter: its length
  std::vector<std::string> voices;  // voice ids in the order abc2midi writes their tracks
  int followTrack = 0;              // the followed voice's track in the MIDI file (1 and up)
};

// Reads the metadata; a missing or malformed field is an error naming the file (and the line).
AbcSource ReadAbcSource(const std::string& path);

// Runs abc2midi (no shell) and fails with the file and line of its first complaint: an error,
// or any warning (a bar of the wrong length, an instruction it ignored).
void ConvertAbcToMidi(const std::string& abcPath, const std::string& midiPath,
                      const std::string& abc2midi = "abc2midi");

}  // namespace tf::song
