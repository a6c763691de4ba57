/*
 * Reads and checks what an ABC song says about itself, and has abc2midi turn such a file into
 * MIDI. ReadAbcSource makes one pass over the lines and only afterwards tests that nothing
 * required is absent, since directives are accepted anywhere in the file. The first voice's music,
 * gathered on the way, goes to FirstBarLength to find a pickup, and the order of the voice ids
 * gives the track to follow. ConvertAbcToMidi captures the program's output through a pipe and
 * treats a complaint in it as a failure.
 */
#include "tools/song/AbcSource.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace tf::song {

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The value of a %%tilefall-... line without a trailing comment.
std::string DirectiveValue(const std::string& rest) {
  return Trim(rest.substr(0, rest.find('%')));
}

// The position in voices becomes the track number, so an id keeps the place of its first mention
// and repeats are ignored.
void AddVoice(AbcSource& source, const std::string& id) {
  if (!id.empty() &&
      std::find(source.voices.begin(), source.voices.end(), id) == source.voices.end())
    source.voices.push_back(id);
}

// The id of a voice field body ("1 name=..." -> "1").
std::string VoiceId(const std::string& body) {
  std::string t = Trim(body);
  return t.substr(0, t.find_first_of(" \t]"));
}

// "-1 +1 0 -5" -> {-1, 1, 0, -5}; false on anything else.
bool ParseSteps(const std::string& text, std::vector<int>& steps) {
  // At most two digits, so stoi cannot overflow. Steps read before a bad word stay in the vector;
  // the caller throws on false.
  static const std::regex kStep(R"([+-]?\d{1,2})");
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    if (!std::regex_match(word, kStep)) return false;
    steps.push_back(std::stoi(word));
  }
  return !steps.empty();
}

// "7 15-16" -> {7, 15, 16}; false on anything else.
bool ParseBars(const std::string& text, std::vector<int>& bars) {
  // Four digits at most keep stoi in range and bound the expansion of a range; 16-15 is refused,
  // not swapped. Bars are appended, so several clash-ok lines add up.
  static const std::regex kBars(R"(([1-9]\d{0,3})(?:-([1-9]\d{0,3}))?)");
  std::istringstream in(text);
  bool any = false;
  for (std::string word; in >> word;) {
    std::smatch m;
    if (!std::regex_match(word, m, kBars)) return false;
    const int first = std::stoi(m[1].str());
    const int last = m[2].matched ? std::stoi(m[2].str()) : first;
    if (last < first) return false;
    for (int b = first; b <= last; ++b) bars.push_back(b);
    any = true;
  }
  return any;
}

}  // namespace

AbcSource ReadAbcSource(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw SongError(path + ": cannot be read");
  AbcSource s;
  s.path = path;
  std::string line, previewText, meterText, unitText;
  int number = 0, previewLine = 0;
  bool haveTune = false, inBody = false;
  std::string firstVoice, currentVoice, firstVoiceMusic;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& what) {
      throw SongError(path + ":" + std::to_string(number) + ": " + what);
    };
    static const std::string kPrefix = "%%tilefall-";
    if (line.rfind(kPrefix, 0) == 0) {
      const std::string rest = line.substr(kPrefix.size());
      const auto space = rest.find_first_of(" \t");
      const std::string key = rest.substr(0, space);
      const std::string value =
          space == std::string::npos ? "" : DirectiveValue(rest.substr(space));
      if (key == "dates")
        s.dates = value;
      else if (key == "difficulty")
        s.difficulty = value;
      else if (key == "follow")
        s.follow = value;
      else if (key == "preview")
        previewText = value, previewLine = number;
      else if (key == "theme") {
        // ParseSteps appends, so a second theme line would run on from the first.
        if (!s.theme.empty()) fail("a second %%tilefall-theme");
        if (!ParseSteps(value, s.theme))
          fail("%%tilefall-theme must be the theme's steps in semitones, like -1 +1 -5 +3");
        s.themeLine = number;
      } else if (key == "clash-ok") {
        if (!ParseBars(value, s.clashOk))
          fail("%%tilefall-clash-ok must be bar numbers or ranges, like 7 15-16");
      } else
        fail("unknown line %%tilefall-" + key);
      continue;
    }
    // A letter and a colon make a field even in the body, where a V: line switches the voice. M:
    // and L: count only before K:, so the pickup is measured against the opening meter.
    if (line.size() >= 2 && line[1] == ':' && std::isalpha(static_cast<unsigned char>(line[0]))) {
      const char field = line[0];
      const std::string value = Trim(line.substr(2));
      if (field == 'X') {
        if (haveTune) fail("one song per file: a second X: field");
        haveTune = true;
      } else if (field == 'T' && s.title.empty()) {
        s.title = value;
      } else if (field == 'C' && s.composer.empty()) {
        s.composer = value;
      } else if (field == 'V') {
        AddVoice(s, VoiceId(value));
        currentVoice = VoiceId(value);
      } else if (field == 'M' && !inBody && meterText.empty()) {
        meterText = value;
      } else if (field == 'L' && !inBody && unitText.empty()) {
        unitText = value;
      } else if (field == 'K') {
        inBody = true;
      }
      continue;
    }
    // Inline voice fields in the body: [V:1] ...
    for (size_t at = line.find("[V:"); at != std::string::npos; at = line.find("[V:", at + 3))
      AddVoice(s, VoiceId(line.substr(at + 3)));
    // The first voice's music, for the length of the first bar.
    if (!inBody || line.empty() || line[0] == '%') continue;
    std::string music = line;
    // A line that opens with [V:2] belongs to that voice, and the tag is cut off. Without a
    // closing bracket, npos + 1 wraps to 0 and the line stays whole.
    if (music.rfind("[V:", 0) == 0) {
      currentVoice = VoiceId(music.substr(3));
      music = music.substr(std::min(music.size(), music.find(']') + 1));
    }
    if (firstVoice.empty()) firstVoice = currentVoice.empty() ? "1" : currentVoice;
    // The added space keeps a digit at the start of the next line from being read as the length of
    // this line's last note.
    if (currentVoice == firstVoice || currentVoice.empty())
      firstVoiceMusic += music.substr(0, music.find('%')) + " ";
  }
  auto missing = [&](const std::string& what) { throw SongError(path + ": " + what); };
  if (!haveTune) missing("not an ABC tune: no X: field");
  if (s.title.empty()) missing("no title (T:)");
  if (s.composer.empty()) missing("no composer (C:)");
  if (s.dates.empty())
    missing("no %%tilefall-dates (the composer's birth-death years, or traditional)");
  if (s.dates != "traditional" && !std::regex_match(s.dates, std::regex(R"(\d{4}-\d{4})")))
    missing("%%tilefall-dates must be birth-death years (1770-1827) or traditional, not \"" +
            s.dates + "\"");
  if (s.difficulty.empty()) missing("no %%tilefall-difficulty (Easy, Medium or Hard)");
  if (s.difficulty != "Easy" && s.difficulty != "Medium" && s.difficulty != "Hard")
    missing("%%tilefall-difficulty must be Easy, Medium or Hard, not \"" + s.difficulty + "\"");
  if (s.follow.empty()) missing("no %%tilefall-follow (the id of the voice the tiles follow)");
  if (previewText.empty()) missing("no %%tilefall-preview (the bar where the preview starts)");
  if (!std::regex_match(previewText, std::regex(R"([1-9]\d{0,3})")))
    throw SongError(path + ":" + std::to_string(previewLine) +
                    ": %%tilefall-preview must be a bar number from 1");
  s.previewBar = std::stoi(previewText);
  if (s.theme.empty())
    missing("no %%tilefall-theme (the steps in semitones of the opening of its best-known theme)");

  // A first bar shorter than the meter is a pickup; ABC's default unit is 1/16 under 3/4.
  const WholeNotes meter = ParseMeter(meterText.empty() ? "4/4" : meterText);
  WholeNotes unit = ParseLength(unitText);
  if (unit.num == 0) unit = meter.Value() < 0.75 ? WholeNotes{1, 16} : WholeNotes{1, 8};
  if (meter.num > 0) {
    // In 3/4 with a unit of 1/8, G2 before the first bar line lasts 1/4 and is a pickup, while six
    // units fill the bar. The margin absorbs rounding in the conversion to double; zero means
    // nothing with a length was found.
    const WholeNotes first = FirstBarLength(firstVoiceMusic, unit);
    if (first.num > 0 && first.Value() < meter.Value() - 1e-9) s.pickup = first;
  }
  auto it = std::find(s.voices.begin(), s.voices.end(), s.follow);
  if (it == s.voices.end())
    missing("%%tilefall-follow names voice \"" + s.follow + "\", which the file does not have");
  // Ids count from 0 in the list and from 1 as tracks; FindClashes leaves track 0 out in the same
  // way.
  s.followTrack = static_cast<int>(it - s.voices.begin()) + 1;
  return s;
}

void ConvertAbcToMidi(const std::string& abcPath, const std::string& midiPath,
                      const std::string& abc2midi) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw SongError("cannot make a pipe for abc2midi");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> args = {abc2midi, abcPath, "-o", midiPath};
  // argv points into the strings of args, so args must stay unchanged until the spawn. A null
  // pointer ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, abc2midi.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed, or read would never report the end of the output after
  // the child has exited.
  close(pipeFds[1]);
  std::string output;
  // Reading to the end comes before waitpid: a child blocked on a full pipe would never exit.
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  // Thrown only now, with both pipe ends closed; no child was started, so there is none to wait
  // for.
  if (spawned != 0) throw SongError("cannot run " + abc2midi + " (install the package abcmidi)");
  int status = 0;
  waitpid(pid, &status, 0);

  // "Warning in line-char 6-16 : Track 0 Bar 1 has 5 time units ..." / "Error in line-char ..."
  static const std::regex kComplaint(R"((Warning|Error) in line-char (\d+)-(\d+) : (.*))");
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kComplaint))
      throw SongError(abcPath + ":" + m[2].str() + ": " + Trim(m[4].str()));
    if (line.find("Error") != std::string::npos || line.find("Warning") != std::string::npos)
      throw SongError(abcPath + ": abc2midi: " + Trim(line));
  }
  // WEXITSTATUS has a meaning only after a normal exit, hence WIFEXITED first; a child ended by a
  // signal fails too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw SongError(abcPath + ": abc2midi failed: " + Trim(output));
}

}  // namespace tf::song
