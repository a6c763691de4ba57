// The song checks that read the notes as abc2midi plays them: the first bar's length (a pickup),
// the theme the followed voice must play, the clashes on the beat, and where a preview starts.
// Each case is a small tune of two voices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools/song/AbcBars.h"
#include "tools/song/AbcSource.h"
#include "tools/song/Clashes.h"
#include "tools/song/InstrumentRange.h"
#include "tools/song/Preview.h"
#include "tools/song/Theme.h"

namespace {

namespace fs = std::filesystem;
using namespace tf::song;

// Writes small tunes as ABC text, has them converted to MIDI and checks what the song tool's
// functions read from the notes. A Tune goes through Make, which also sets the pickup, and the
// test then hands the MIDI to the bar count, the theme search, the clash search or the preview
// start. The first test needs no file, as it measures a bar from the text alone. The followed
// voice is the melody, read from Tracks()[1], and the default accompaniment is one 4/4 bar of rest
// in eighths.
struct Tune {
  std::string meter = "4/4", unit = "1/8", key = "C";
  std::string melody, accompaniment = "z8|";
};

class NoteChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from writing to, or removing,
    // each other's directory.
    dir_ = fs::temp_directory_path() / ("tilefall-note-checks-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The tune's source and MIDI file, bars counted as the song tool counts them.
  struct Made {
    AbcSource source;
    MidiFile midi;
  };
  Made Make(const Tune& t) {
    // The number tells apart the sources made by one test; it starts again at 1 in the next, as
    // each test gets a new fixture.
    const fs::path abc = dir_ / ("tune" + std::to_string(++count_) + ".abc");
    std::ofstream(abc) << "X:1\nT:Tune\nC:Someone\n%%tilefall-dates 1770-1827\n"
                       << "%%tilefall-difficulty Easy\n%%tilefall-follow 1\n%%tilefall-preview 1\n"
                       << "%%tilefall-theme 0\nM:" << t.meter << "\nL:" << t.unit
                       << "\nQ:1/4=120\nK:" << t.key << "\nV:1\nV:2\n[V:1] " << t.melody
                       << "\n[V:2] " << t.accompaniment << "\n";
    const std::string mid = (dir_ / "tune.mid").string();
    // The MIDI name is the same for each tune, so the last one's file goes first. Otherwise a
    // conversion that wrote nothing would leave the old notes to be loaded as this tune's.
    fs::remove(mid);
    ConvertAbcToMidi(abc.string(), mid);
    Made made{ReadAbcSource(abc.string()), MidiFile::Load(mid)};
    const WholeNotes pickup = made.source.pickup;
    // The pickup is a fraction of a whole note and the division counts ticks in a quarter, hence
    // the 4: with a pickup of 1/8 and a division of 480, 1 * 4 * 480 / 8 = 240 ticks. Dividing
    // last keeps a fraction below one from being cut to 0.
    made.midi.SetPickup(pickup.num * 4 * made.midi.Division() / pickup.den);
    return made;
  }

  fs::path dir_;
  int count_ = 0;
};

TEST_F(NoteChecksTest, FirstBarLengths) {
  struct Case {
    const char* name;
    std::string body, unit;
    // The length in whole notes. For "A2>B c" the broken rhythm makes 3 + 0.5 units and c adds 1,
    // so 4.5 eighths are 0.5625.
    double wholes;
  };
  const std::vector<Case> cases = {
      {"two sixteenths", "e^d |: e^de B=dc |", "1/16", 0.125},
      {"after a repeat sign", "|: BA^GA | c2z2 dcBc |", "1/16", 0.25},
      {"a chord lasts as its first note", "[CEG]2 [FA]/ z/ | c8 |", "1/8", 0.375},
      {"a chord's length after it", "[CE]3 | c8 |", "1/8", 0.375},
      {"a triplet", "(3cde f | g8 |", "1/8", 0.375},
      {"a broken rhythm", "A>B c | d8 |", "1/8", 0.375},
      {"a broken rhythm of unequal notes", "A2>B c | d8 |", "1/8", 0.5625},
      {"grace notes take no time", "{g}a {ag}b | c8 |", "1/8", 0.25},
      {"annotations, decorations and inline fields", "\"Am\"!trill!A2 [Q:1/4=90]B2 |", "1/8", 0.5},
      {"halves and quarters of the unit", "c/ d// e// | f4 |", "1/8", 0.125},
      {"whole bars of rest", "Z4 | c8 |", "1/8", 1.0 * (1LL << 40)},
  };
  // The function is given no meter, so it can't turn "Z4" into a real length; the table expects
  // 2^40 there, longer than a bar of notes would be.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(FirstBarLength(c.body, ParseLength(c.unit)).Value(), c.wholes) << c.name;
}

TEST_F(NoteChecksTest, APickupIsAShortFirstBar) {
  struct Case {
    const char* name;
    Tune tune;
    // One number for each note, with the pickup itself as bar 1: "c2 | d2 e2 f2 | g6 |" gives 1,
    // then 2 three times, then 3.
    std::vector<int> bars;  // of the followed voice's notes, in order
  };
  const std::vector<Case> cases = {
      {"no pickup", {"3/4", "1/8", "C", "c2 d2 e2 | f6 |", "z6 | z6 |"}, {1, 1, 1, 2}},
      {"a pickup of a quarter",
       {"3/4", "1/8", "C", "c2 | d2 e2 f2 | g6 |", "z2 | z6 | z6 |"},
       {1, 2, 2, 2, 3}},
      {"a pickup of two sixteenths, then a meter change",
       {"3/8", "1/16", "C", "ed | c6 | [M:2/4] B8 | A8 |", "z2 | z6 | [M:2/4] z8 | z8 |"},
       {1, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const Made made = Make(c.tune);
    std::vector<int> bars;
    for (const MidiNote& n : made.midi.Tracks()[1].notes)
      bars.push_back(made.midi.BarAt(n.startTick));
    EXPECT_EQ(bars, c.bars) << c.name;
    // The tick a bar starts on must belong to that bar and not to the one before, also after a
    // meter change.
    for (int bar : c.bars)
      EXPECT_EQ(made.midi.BarAt(made.midi.BarStart(bar)), bar) << c.name << ", bar " << bar;
  }
}

TEST_F(NoteChecksTest, TheThemeIsSoughtInTheFollowedVoice) {
  struct Case {
    const char* name;
    Tune tune;
    // Semitones from each note to the next, so n steps describe n + 1 notes and the key and octave
    // don't matter.
    std::vector<int> steps;
    bool found;
    // Counted in steps. With the D sharp carried on, B to D sharp is 4 where the theme has 3, so
    // the five steps before it match.
    size_t longest;  // when not found: the longest opening that is
  };
  // E, D sharp, E, D sharp, E, B, D, C, A: the fall from E to B is -5 and the rise from B to D is
  // 3.
  const std::vector<int> furElise = {-1, 1, -1, 1, -5, 3, -2, -3};
  const std::vector<Case> cases = {
      {"as written",
       {"3/8", "1/16", "Am", "e^d | e^de B=dc | A6 |", "z2 | z6 | A,6 |"},
       furElise,
       true,
       0},
      {"a sharp carried through the bar makes the D a D sharp",
       {"3/8", "1/16", "Am", "e^d | e^de Bdc | A6 |", "z2 | z6 | A,6 |"},
       furElise,
       false,
       5},
      {"in another key and octave",
       {"3/8", "1/16", "Dm", "a^g | a^ga e=gf | d6 |", "z2 | z6 | D,6 |"},
       furElise,
       true,
       0},
      {"repeated notes are steps of 0",
       {"4/4", "1/8", "C", "c2c2 g2g2 | a2a2 g4 |", "z8 | z8 |"},
       {0, 7, 0, 2, 0, -2},
       true,
       0},
      {"a chord's top note is the tune",
       {"4/4", "1/8", "C", "[Ec]2 [Fd]2 [Ge]4 | z8 |", "z8 | z8 |"},
       {2, 2},
       true,
       0},
      {"the accompaniment's theme is not the followed voice's",
       {"4/4", "1/8", "C", "c8 | c8 |", "C,2E,2G,2C2 | z8 |"},
       {4, 3, 5},
       false,
       0},
  };
  for (const Case& c : cases) {
    const Made made = Make(c.tune);
    const ThemeMatch match =
        FindTheme(TuneOf(made.midi.Tracks()[1], made.midi.Division()), c.steps);
    EXPECT_EQ(match.found, c.found) << c.name;
    if (!c.found) {
      EXPECT_EQ(match.longest, c.longest) << c.name;
    }
  }
}

TEST_F(NoteChecksTest, ClashesOnTheBeat) {
  struct Case {
    const char* name;
    Tune tune;
    // Whole octaves are dropped from the interval's name: B4 over C3 is 23 semitones, and 23 - 12
    // = 11 is a major seventh. A D flat is expected as C#5, since a MIDI note number keeps no
    // spelling.
    std::vector<std::string> clashes;  // "bar beat melody other interval"
  };
  const std::vector<Case> cases = {
      {"a B held over a C chord",
       {"3/4", "1/8", "G", "B4 A2 | G6 |", "[A,CF]6 | [B,DG]6 |"},
       {"1 1 B4 C4 a major seventh"}},
      {"a B struck on beat 3 over a held C",
       {"3/4", "1/8", "G", "d4 B2 | G6 |", "C,6 | G,,6 |"},
       {"1 3 B4 C3 a major seventh"}},
      {"a minor ninth above the bass",
       {"4/4", "1/8", "C", "_d8 | c8 |", "C,8 | C,8 |"},
       {"1 1 C#5 C3 a minor second"}},
      {"the chord changes under a held note",
       {"4/4", "1/8", "C", "c8- | c8 |", "C,8 | B,,8 |"},
       {"2 1 C5 B2 a minor second"}},
      {"a quick passing note on the beat is not judged",
       {"4/4", "1/8", "C", "e2 fe d2 c2 | c8 |", "[CEG]8 | [CEG]8 |"},
       {}},
      {"a note struck off the beat is judged on the next beat it lasts through",
       {"4/4", "1/8", "C", "c3 B3 c2 | c8 |", "[CEG]8 | [CEG]8 |"},
       {"1 3 B4 C4 a major seventh"}},
      {"notes held together from an earlier beat are judged once",
       {"4/4", "1/8", "C", "B8 | c8 |", "C8 | E8 |"},
       {"1 1 B4 C4 a major seventh"}},
      {"the dominant seventh's own tritone is no clash",
       {"4/4", "1/8", "G", "B4 A4 | G8 |", "=F,8 | E,8 |"},
       {}},
      {"a pickup's beats are counted back from its end",
       {"3/4", "1/8", "C", "c2 | B6 | c6 |", "z2 | C,6 | C,6 |"},
       {"2 1 B4 C3 a major seventh"}},
  };
  for (const Case& c : cases) {
    const Made made = Make(c.tune);
    std::vector<std::string> got;
    // The whole list is compared, in order, so a clash too many fails as well as a missing one;
    // the cases with an empty list depend on that.
    for (const Clash& k : FindClashes(made.midi, 1))
      got.push_back(std::to_string(k.bar) + " " + std::to_string(k.beat) + " " +
                    NoteName(k.melody) + " " + NoteName(k.other) + " " + k.interval);
    EXPECT_EQ(got, c.clashes) << c.name;
  }
}

TEST_F(NoteChecksTest, APreviewKeepsThePickupIntoItsBar) {
  struct Case {
    const char* name;
    Tune tune;
    int bar;
    // Counted from 0 over sounding notes: rests don't count, and tied notes are one. In "G6- | G4
    // D2 | G4 BG |" the held G is 0, so the D that leads into bar 3 is 1.
    int firstNote;  // index of the followed voice's note the preview starts on
  };
  const std::vector<Case> cases = {
      {"a short first bar",
       {"3/8", "1/16", "Am", "e^d | e^de B=dc | A6 |", "z2 | z6 | A,6 |"},
       2,
       0},
      {"two quarters after a held note",
       {"3/4", "1/8", "F", "F4 AA | c4 AA | c6 |", "z6 | z6 | z6 |"},
       2,
       1},
      {"a quarter after a rest",
       {"3/4", "1/8", "G", "z4 D2 | G4 BG | B6 |", "z6 | z6 | z6 |"},
       2,
       0},
      {"the pickup of a tied note's bar",
       {"3/4", "1/8", "G", "G6- | G4 D2 | G4 BG |", "z6 | z6 | z6 |"},
       3,
       1},
      {"a rest before the bar: no pickup", {"4/4", "1/8", "C", "c4 z4 | e8 |", "z8 | z8 |"}, 2, 1},
      {"only the notes no longer than the last",
       {"6/8", "1/8", "Am", "A3 A2A | c6 |", "z6 | z6 |"},
       2,
       2},
      {"a run going on into the bar is no pickup",
       {"2/4", "1/16", "Am", "dcBA BA^GA | c8 |", "z8 | z8 |"},
       2,
       8},
      {"a held note into the bar is no pickup",
       {"4/4", "1/8", "Bm", "AFDF B4 | B,CDE F4 |", "z8 | z8 |"},
       2,
       5},
  };
  for (const Case& c : cases) {
    const Made made = Make(c.tune);
    const MidiTrack& followed = made.midi.Tracks()[1];
    const int64_t start = PreviewStartTick(made.midi, followed, c.bar);
    // abc2midi may start a note a tick after its place.
    int first = 0;
    // Two ticks of slack: for a start at 480, a note at 478 is taken as the first and one at 477
    // is passed over. If no note is left, the index ends at the number of notes, which matches no
    // case.
    while (first < static_cast<int>(followed.notes.size()) &&
           followed.notes[static_cast<size_t>(first)].startTick + 2 < start)
      ++first;
    EXPECT_EQ(first, c.firstNote) << c.name;
  }
}

}  // namespace
