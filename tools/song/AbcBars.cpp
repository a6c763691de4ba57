/*
 * Adds up, in exact fractions, the time played before the first bar line, so that a pickup can be
 * told from a full bar. FirstBarLength walks the text with a Reader and keeps a running total;
 * tuplets and broken rhythms leave state behind that changes the notes after them. ParseLength and
 * ParseMeter turn header text into the same fractions, with a zero numerator as the mark for no
 * length.
 */
#include "tools/song/AbcBars.h"

#include <cctype>
#include <numeric>

namespace tf::song {

namespace {

// Lowest terms keep the products small as lengths pile up, and a positive denominator lets callers
// test num alone: 6/8 becomes 3/4.
WholeNotes Reduce(long long num, long long den) {
  if (den < 0) num = -num, den = -den;
  const long long g = std::gcd(num, den);
  return g > 1 ? WholeNotes{num / g, den / g} : WholeNotes{num, den};
}
WholeNotes Times(WholeNotes a, WholeNotes b) {
  return Reduce(a.num * b.num, a.den * b.den);
}
WholeNotes Plus(WholeNotes a, WholeNotes b) {
  return Reduce(a.num * b.den + b.num * a.den, a.den * b.den);
}

// Keeps only a reference, so the string must outlive it. Peek gives '\0' at the end, which stops
// the digit and slash loops.
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}
  bool Done() const { return at_ >= s_.size(); }
  char Peek(size_t ahead = 0) const { return at_ + ahead < s_.size() ? s_[at_ + ahead] : '\0'; }
  char Take() { return Done() ? '\0' : s_[at_++]; }
  void SkipPast(char close) {
    while (!Done() && Take() != close) {
    }
  }
  long long Number(long long fallback) {
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) return fallback;
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) n = n * 10 + (Take() - '0');
    return n;
  }
  // A note's length multiplier: "3", "3/2", "/", "//", "/4".
  WholeNotes Length() {
    long long num = Number(1), den = 1;
    while (Peek() == '/') {
      Take();
      den *= std::isdigit(static_cast<unsigned char>(Peek())) ? Number(2) : 2;
    }
    return Reduce(num, den);
  }
  // Accidentals, the letter and octave marks of one note; false when there is none here.
  bool Pitch() {
    while (Peek() == '^' || Peek() == '_' || Peek() == '=') Take();
    const char c = Peek();
    if (!((c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g'))) return false;
    Take();
    while (Peek() == ',' || Peek() == '\'') Take();
    return true;
  }

 private:
  const std::string& s_;
  size_t at_ = 0;
};

}  // namespace

WholeNotes ParseLength(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return {0, 1};
  try {
    const long long num = std::stoll(text.substr(0, slash));
    const long long den = std::stoll(text.substr(slash + 1));
    if (num > 0 && den > 0) return Reduce(num, den);
  } catch (const std::exception&) {
  }
  return {0, 1};
}

WholeNotes ParseMeter(const std::string& text) {
  if (text == "C" || text == "C|") return {1, 1};
  return ParseLength(text);
}

WholeNotes FirstBarLength(const std::string& body, WholeNotes unitLength) {
  Reader r(body);
  WholeNotes total{0, 1};
  WholeNotes previous{0, 1};  // the last note's length, for a broken rhythm after it
  WholeNotes nextFactor{1, 1};
  WholeNotes tuplet{1, 1};
  int tupletNotes = 0;

  // The broken-rhythm factor is used up by one note, the tuplet ratio by tupletNotes of them.
  // previous keeps the scaled length, since a later > or < adjusts what was really added.
  auto add = [&](WholeNotes written) {
    WholeNotes length = Times(Times(written, unitLength), nextFactor);
    nextFactor = {1, 1};
    if (tupletNotes > 0) {
      length = Times(length, tuplet);
      --tupletNotes;
    }
    total = Plus(total, length);
    previous = length;
  };

  while (!r.Done()) {
    const char c = r.Peek();
    if (c == '|' || (c == ':' && (r.Peek(1) == '|' || r.Peek(1) == ':'))) {
      // A bar line before any time has passed, such as an opening |:, is stepped over; only a
      // later one ends the bar.
      if (total.num > 0) break;
      r.Take();
      continue;
    }
    if (c == '"') {
      r.Take();
      r.SkipPast('"');
    } else if (c == '!' || c == '+') {
      r.Take();
      r.SkipPast(c);
    } else if (c == '{') {
      r.SkipPast('}');  // grace notes take no time
    } else if (c == '[') {
      r.Take();
      if (std::isalpha(static_cast<unsigned char>(r.Peek())) && r.Peek(1) == ':') {
        r.SkipPast(']');  // an inline field
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(r.Peek()))) {
        r.Number(0);  // an ending
        continue;
      }
      // A chord lasts as long as its first note, times the length after it.
      WholeNotes first{0, 1};
      while (!r.Done() && r.Peek() != ']') {
        if (r.Pitch()) {
          const WholeNotes l = r.Length();
          if (first.num == 0) first = l;
        } else {
          r.Take();
        }
      }
      r.Take();
      add(Times(first.num ? first : WholeNotes{1, 1}, r.Length()));
    } else if (c == '(' && std::isdigit(static_cast<unsigned char>(r.Peek(1)))) {
      r.Take();
      const long long p = r.Number(3);
      // Without an explicit q, 2, 4 and 8 notes take the time of 3, other counts the time of 2.
      // With a unit of 1/8, (3 scales each of three notes to 1/8 * 2/3 = 1/12, together 1/4.
      long long q = (p == 3 || p == 6) ? 2 : (p == 2 || p == 4 || p == 8) ? 3 : 2;
      long long count = p;
      if (r.Peek() == ':') {
        r.Take();
        q = r.Number(q);
        if (r.Peek() == ':') {
          r.Take();
          count = r.Number(p);
        }
      }
      tuplet = Reduce(q, p);
      tupletNotes = static_cast<int>(count);
    } else if (c == '>' || c == '<') {
      int n = 0;
      while (r.Peek() == c) r.Take(), ++n;
      const WholeNotes shortPart{1, 1LL << n};
      // a>b: a gains what b loses; a<b the other way round.
      const WholeNotes longPart = Plus({2, 1}, {-1, 1LL << n});
      const WholeNotes prevFactor = c == '>' ? longPart : shortPart;
      nextFactor = c == '>' ? shortPart : longPart;
      // The note before is already in the total, so only its change is added. With two 1/8 notes,
      // a>b gives factors 3/2 and 1/2: the total grows by 1/16, then b adds 1/16. a>>b gives 7/4
      // and 1/4.
      total = Plus(total, Times(previous, Plus(prevFactor, {-1, 1})));
    } else if (c == 'z' || c == 'x') {
      r.Take();
      add(r.Length());
    } else if (c == 'Z' || c == 'X') {
      // Far longer than a real meter, so the test for a shorter first bar in ReadAbcSource fails.
      return {1LL << 40, 1};  // whole bars of rest: no pickup
    } else if (r.Pitch()) {
      add(r.Length());
    } else {
      r.Take();  // ties, slurs, spaces, decorations
    }
  }
  return total;
}

}  // namespace tf::song
