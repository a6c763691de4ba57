/*
 * Runs one ABC song through conversion, checks and charting, where each step uses what the earlier
 * ones stored in the PreparedSong and an exception from any step ends the run.
 */
#include "tools/song/PreparedSong.h"

#include <filesystem>

#include "tools/song/Clashes.h"
#include "tools/song/SongRules.h"
#include "tools/song/Theme.h"

namespace tf::song {

std::unique_ptr<PreparedSong> PrepareSong(const std::string& abcPath, int index,
                                          const std::string& workDir, const std::string& abc2midi,
                                          double maxLength) {
  auto song = std::make_unique<PreparedSong>();
  song->source = ReadAbcSource(abcPath);
  std::filesystem::create_directories(workDir);
  const std::string midiPath =
      (std::filesystem::path(workDir) / (std::filesystem::path(abcPath).stem().string() + ".mid"))
          .string();
  // Clears the result of an earlier run, so that Load cannot pick up an old file.
  std::filesystem::remove(midiPath);
  ConvertAbcToMidi(abcPath, midiPath, abc2midi);
  song->midi = MidiFile::Load(midiPath);
  const WholeNotes pickup = song->source.pickup;
  // The pickup is a fraction of a whole note, hence the 4: 1/8 at 480 ticks a quarter is 240. It
  // is set before the checks so that they see the shifted bars.
  song->midi.SetPickup(pickup.num * 4 * song->midi.Division() / pickup.den);
  CheckSong(song->source, song->midi, index, maxLength);
  CheckTheme(song->source, song->midi);
  CheckClashes(song->source, song->midi);
  const MidiTrack& followed = song->midi.Tracks()[static_cast<size_t>(song->source.followTrack)];
  song->timeline.emplace(song->midi, followed.notes.front().startTick);
  song->chart = MakeChart(song->source, song->midi, *song->timeline);
  CheckEnding(song->source, song->midi, *song->timeline, song->chart);
  return song;
}

}  // namespace tf::song
