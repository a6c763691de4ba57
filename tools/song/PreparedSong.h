#pragma once
#include <memory>
#include <optional>
#include <string>

#include "tools/song/AbcSource.h"
#include "tools/song/ChartMaker.h"
#include "tools/song/MidiFile.h"
#include "tools/song/SongRules.h"
#include "tools/song/SongTimeline.h"

namespace tf::song {

// A song read, converted, checked and charted: everything but the audio. The timeline points
// into the MIDI file, so the whole stays in one place.
struct PreparedSong {
  AbcSource source;
  MidiFile midi;
  std::optional<SongTimeline> timeline;
  MadeChart chart;
};

// ABC -> MIDI (in `workDir`) -> checks (the rules, the theme, the clashes) -> chart -> the
// ending. Throws SongError naming the file and the bar or
// line of the first problem.
std::unique_ptr<PreparedSong> PrepareSong(const std::string& abcPath, int index,
                                          const std::string& workDir,
                                          const std::string& abc2midi = "abc2midi",
                                          double maxLength = kMaxLength);

}  // namespace tf::song
