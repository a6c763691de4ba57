#pragma once
#include <string>

namespace tf::song {

// A length in whole notes, exact: ABC lengths are fractions of the unit note length.
struct WholeNotes {
  long long num = 0, den = 1;
  double Value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// The length of the first bar of an ABC tune's body: what its first voice plays before the
// first bar line (notes, rests, chords, tuplets, broken rhythms; grace notes take no time).
// `unitLength` is the L: field. Inline fields, decorations and annotations are skipped.
WholeNotes FirstBarLength(const std::string& body, WholeNotes unitLength);

// "3/4" -> 3/4, "C" -> 4/4, "C|" -> 2/2; {0, 1} when it is not a meter.
WholeNotes ParseMeter(const std::string& text);
// "1/8" -> 1/8; {0, 1} when it is not a length.
WholeNotes ParseLength(const std::string& text);

}  // namespace tf::song
