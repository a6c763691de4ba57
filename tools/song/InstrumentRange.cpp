/*
 * Looks up which notes an instrument can play and spells a MIDI pitch as a note name.
 * RangeOfProgram scans a fixed table of program spans, while NoteName works by arithmetic on the
 * pitch alone. Neither keeps state between calls.
 */
#include "tools/song/InstrumentRange.h"

namespace tf::song {

InstrumentRange RangeOfProgram(int program) {
  struct Entry {
    int first, last, low, high;
    const char* name;
  };
  // Written ranges of the real instruments; synthesiser programs keep the piano's keyboard.
  static const Entry kTable[] = {
      {0, 5, 21, 108, "piano"},
      {6, 6, 29, 89, "harpsichord"},
      {7, 7, 36, 96, "clavinet"},
      {8, 8, 60, 108, "celesta"},
      {9, 9, 79, 108, "glockenspiel"},
      {10, 10, 60, 108, "music box"},
      {11, 11, 53, 89, "vibraphone"},
      {12, 12, 36, 96, "marimba"},
      {13, 13, 65, 108, "xylophone"},
      {14, 14, 60, 77, "tubular bells"},
      {15, 15, 48, 96, "dulcimer"},
      {16, 20, 24, 108, "organ"},
      {21, 21, 41, 89, "accordion"},
      {22, 22, 60, 96, "harmonica"},
      {23, 23, 41, 89, "accordion"},
      {24, 31, 40, 88, "guitar"},
      {32, 39, 28, 67, "bass"},
      {40, 40, 55, 103, "violin"},
      {41, 41, 48, 91, "viola"},
      {42, 42, 36, 84, "cello"},
      {43, 43, 28, 67, "contrabass"},
      {44, 45, 28, 103, "strings"},
      {46, 46, 24, 103, "harp"},
      {47, 47, 38, 60, "timpani"},
      {48, 51, 28, 103, "strings"},
      {52, 54, 40, 84, "choir"},
      {55, 55, 36, 96, "orchestra hit"},
      {56, 56, 54, 86, "trumpet"},
      {57, 57, 40, 72, "trombone"},
      {58, 58, 26, 65, "tuba"},
      {59, 59, 54, 84, "muted trumpet"},
      {60, 60, 34, 77, "horn"},
      {61, 61, 34, 86, "brass"},
      {62, 63, 28, 96, "synth brass"},
      {64, 64, 56, 87, "soprano saxophone"},
      {65, 65, 49, 80, "alto saxophone"},
      {66, 66, 44, 75, "tenor saxophone"},
      {67, 67, 36, 68, "baritone saxophone"},
      {68, 68, 58, 91, "oboe"},
      {69, 69, 52, 84, "english horn"},
      {70, 70, 34, 75, "bassoon"},
      {71, 71, 50, 94, "clarinet"},
      {72, 72, 74, 108, "piccolo"},
      {73, 73, 60, 96, "flute"},
      {74, 74, 60, 98, "recorder"},
      {75, 76, 60, 96, "pan flute"},
      {77, 77, 55, 84, "shakuhachi"},
      {78, 78, 60, 96, "whistle"},
      {79, 79, 60, 84, "ocarina"},
      {80, 127, 21, 108, "synthesiser"},
  };
  // The rows cover programs 0 to 127 without a gap or an overlap, so their order does not change
  // the result. Program 42 passes the rows up to viola and returns 36 to 84, "cello".
  for (const Entry& e : kTable)
    if (program >= e.first && program <= e.last) return {e.low, e.high, e.name};
  // Reached for a number outside 0 to 127, such as the -1 of a MidiTrack without a program change.
  return {21, 108, "piano"};
}

std::string NoteName(int pitch) {
  static const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // The -1 puts pitch 0 in octave -1. Pitch 70 gives 70 % 12 = 10, "A#", and 70 / 12 - 1 = 4, so
  // "A#4".
  return kNames[((pitch % 12) + 12) % 12] + std::to_string(pitch / 12 - 1);
}

}  // namespace tf::song
