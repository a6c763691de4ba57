#pragma once
#include <string>

#include "tools/song/AbcSource.h"
#include "tools/song/ChartMaker.h"
#include "tools/song/MidiFile.h"
#include "tools/song/SongTimeline.h"

namespace tf::song {

inline constexpr double kMinLength = 60, kMaxLength = 150;  // seconds as played
// The final tap stops the music: after the final tile only the last note may sound, struck
// short, at most this long (seconds).
inline constexpr double kFinalNoteRelease = 0.5;

// The game's rule: index mod 3 gives 1 Easy, 2 Medium, 0 Hard.
std::string DifficultyOfIndex(int index);
// Points of a perfect play that give 5 stars: 400, 600 or 800.
int FiveStarPoints(const std::string& difficulty);
// The length of the music as played: to the end of its last note.
double PlayedLength(const MidiFile& midi);

// The rules a song must meet before a chart is made of it: difficulty against the index, notes
// in their instruments' ranges, the length, an accompaniment, the followed voice, the preview.
// `maxLength` is longer only for songs outside the catalogue (the song clock's measurement).
void CheckSong(const AbcSource& source, const MidiFile& midi, int index,
               double maxLength = kMaxLength);

// The music after the final tile, which its tap cuts off: from the tile to the end of the last
// note of any voice, in seconds.
double MusicAfterFinalTile(const MidiFile& midi, const SongTimeline& timeline,
                           const MadeChart& chart);
// Refuses a chart whose final tile comes before the piece's end: more than
// kFinalNoteRelease of music after it.
void CheckEnding(const AbcSource& source, const MidiFile& midi, const SongTimeline& timeline,
                 const MadeChart& chart);

}  // namespace tf::song
