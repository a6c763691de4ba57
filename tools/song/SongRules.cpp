/*
 * Enforces the rules a song must meet by throwing SongError, with the source path and the
 * offending values in the message; a song that passes simply returns. CheckSong needs only the
 * source and its MIDI file, so it can run before a chart exists, while CheckEnding needs the
 * finished chart and the timeline. Both measure the music to the latest note end over all tracks,
 * but CheckEnding does so on the timeline, lead-in included.
 */
#include "tools/song/SongRules.h"

#include <cmath>
#include <sstream>

#include "tools/song/InstrumentRange.h"

namespace tf::song {

std::string DifficultyOfIndex(int index) {
  static const char* kNames[] = {"Hard", "Easy", "Medium"};
  // The second modulo keeps the subscript in 0..2 for negative indexes too: -1 % 3 is -1, which
  // becomes 2, Medium. Index 4 gives 1, Easy.
  return kNames[((index % 3) + 3) % 3];
}

int FiveStarPoints(const std::string& difficulty) {
  return difficulty == "Easy" ? 400 : difficulty == "Medium" ? 600 : 800;
}

double PlayedLength(const MidiFile& midi) {
  // The note that starts last need not end last, so every end is compared; a file without notes
  // plays for the time of tick 0.
  int64_t end = 0;
  for (const MidiTrack& t : midi.Tracks())
    for (const MidiNote& n : t.notes) end = std::max(end, n.endTick);
  return midi.Seconds(end);
}

namespace {
std::string Seconds1(double s) {
  std::ostringstream o;
  o.setf(std::ios::fixed);
  o.precision(1);
  o << s;
  return o.str();
}
}  // namespace

void CheckSong(const AbcSource& source, const MidiFile& midi, int index, double maxLength) {
  const std::string& file = source.path;
  // Must precede the difficulty test, since DifficultyOfIndex accepts 0 and negative numbers as
  // well.
  if (index < 1) throw SongError(file + ": the build index must be 1 or more");
  const std::string expected = DifficultyOfIndex(index);
  if (source.difficulty != expected)
    throw SongError(file + ": difficulty " + source.difficulty + " disagrees with build index " +
                    std::to_string(index) + ", which is " + expected);

  const auto& tracks = midi.Tracks();
  // Track 0 is passed over, and track t takes its name from voices[t - 1].
  for (size_t t = 1; t < tracks.size(); ++t) {
    const std::string voice = t - 1 < source.voices.size() ? "voice " + source.voices[t - 1]
                                                           : "track " + std::to_string(t);
    // A negative program is checked as program 0.
    const int program = tracks[t].program < 0 ? 0 : tracks[t].program;
    const InstrumentRange range = RangeOfProgram(program);
    for (const MidiNote& n : tracks[t].notes) {
      if (n.channel == 9) continue;  // percussion keys are drums, not pitches
      if (n.pitch < range.low || n.pitch > range.high)
        throw SongError(file + ": bar " + std::to_string(midi.BarAt(n.startTick)) + ": " + voice +
                        " (" + range.name + ", program " + std::to_string(program) + ") plays " +
                        NoteName(n.pitch) + ", outside its range " + NoteName(range.low) + ".." +
                        NoteName(range.high));
    }
  }

  // The size test comes first because the second operand indexes the tracks.
  if (source.followTrack >= static_cast<int>(tracks.size()) ||
      tracks[static_cast<size_t>(source.followTrack)].notes.empty())
    throw SongError(file + ": the followed voice " + source.follow + " has no notes");
  // One note in another track is enough, and percussion counts here, unlike in the range check.
  bool accompanied = false;
  for (size_t t = 1; t < tracks.size(); ++t)
    if (static_cast<int>(t) != source.followTrack && !tracks[t].notes.empty()) accompanied = true;
  if (!accompanied)
    throw SongError(file + ": no accompaniment: a voice besides " + source.follow +
                    " must play (left hand, bass or chords)");

  const double length = PlayedLength(midi);
  if (length < kMinLength || length > maxLength)
    throw SongError(file + ": the song plays " + Seconds1(length) + " s; a song is " +
                    Seconds1(kMinLength) + " to " + Seconds1(maxLength) + " s long");
  // The preview must start at least 5 s before the end: in a 90 s song a bar at 85 s passes and
  // one at 86 s is refused.
  if (midi.Seconds(midi.BarStart(source.previewBar)) > length - 5)
    throw SongError(file + ": %%tilefall-preview bar " + std::to_string(source.previewBar) +
                    " starts after the song's end");
}

double MusicAfterFinalTile(const MidiFile& midi, const SongTimeline& timeline,
                           const MadeChart& chart) {
  int64_t end = 0;
  for (const MidiTrack& t : midi.Tracks())
    for (const MidiNote& n : t.notes) end = std::max(end, n.endTick);
  // With no chart notes the result is the end's whole time on the timeline.
  const double finalTime = chart.chart.notes.empty() ? 0 : chart.chart.notes.back().time;
  return timeline.Time(end) - finalTime;
}

void CheckEnding(const AbcSource& source, const MidiFile& midi, const SongTimeline& timeline,
                 const MadeChart& chart) {
  // Also guards tiles.back() in the message below.
  if (chart.tiles.empty()) return;
  const double after = MusicAfterFinalTile(midi, timeline, chart);
  // The tiny tolerance keeps floating-point error in the subtraction from refusing a release of
  // exactly kFinalNoteRelease.
  if (after > kFinalNoteRelease + 1e-9)
    throw SongError(source.path + ": bar " + std::to_string(chart.tiles.back().bar) +
                    ": the music goes on " + Seconds1(after) +
                    " s after the final tile, whose tap stops it: end the piece there, every "
                    "voice with its last note struck short (at most " +
                    Seconds1(kFinalNoteRelease) + " s)");
}

}  // namespace tf::song
