#pragma once
#include <string>

namespace tf::song {

// The notes an instrument of a General MIDI program can play (MIDI note numbers, inclusive).
struct InstrumentRange {
  int low = 21, high = 108;
  std::string name;
};

InstrumentRange RangeOfProgram(int program);
// "C4" for 60, "F#3" for 54.
std::string NoteName(int pitch);

}  // namespace tf::song
