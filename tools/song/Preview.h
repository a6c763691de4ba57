#pragma once
#include <cstdint>

#include "tools/song/MidiFile.h"

namespace tf::song {

// Where a song's preview starts: on bar `bar` (the first full bar of its hook), or earlier by
// the pickup into it: the followed voice's notes that lead into the bar without a rest, none
// longer than the last of them, from after the previous bar's downbeat and at most half a bar
// before it, set off from what comes before by a rest or a longer note; all of a short first
// bar.
int64_t PreviewStartTick(const MidiFile& midi, const MidiTrack& followed, int bar);

}  // namespace tf::song
