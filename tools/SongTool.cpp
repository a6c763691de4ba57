// tilefall-song: makes a song scene, its music and its preview from an ABC source, and the
// catalogue of all songs with the build index of their scenes.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "tools/chart/SongSceneBuilder.h"
#include "tools/song/PreparedSong.h"
#include "tools/song/Preview.h"
#include "tools/song/SongRenderer.h"
#include "tools/song/SongRules.h"

namespace {

using tf::Json;
using tf::song::SongError;

void Usage() {
  std::cout
      << "usage: tilefall-song --source SONG.abc --index N [--list-entry M] --template T.json\n"
         "                     --work DIR --scene OUT.json [--music OUT.ogg --music-path CLIP\n"
         "                     --preview OUT.ogg --preview-path CLIP] [--info OUT.json]\n"
         "                     [--soundfont SF] [--abc2midi PROGRAM] [--max-length S]\n"
         "       tilefall-song --catalogue OUT.json --build-index OUT.json\n"
         "                     [--song INFO.json]...\n";
}

// Seconds, like the fade-in below; MakeSong uses both to place and cut the excerpt.
constexpr double kPreviewLength = 18;
constexpr double kPreviewFadeIn = 0.1;
constexpr double kTargetRmsDb = -18;

// Keeps two decimals for the info file: 83.456 becomes 83.46.
double Round2(double v) {
  return std::round(v * 100) / 100;
}

// Writes next to the destination and renames, so that a failed run leaves no half file.
void WriteJson(const std::string& path, const Json& doc) {
  const std::string temporary = path + ".part";
  {
    // The inner block closes the stream, and so flushes it, before the rename below moves the file
    // into place.
    std::ofstream out(temporary);
    out << doc.dump(1) << "\n";
    if (!out) throw SongError(path + ": cannot be written");
  }
  std::filesystem::rename(temporary, path);
}

// Unlike a bare parse, this puts the path into the parser's message, which matters in
// MakeCatalogue, where many info files are read in one run.
Json ReadJson(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw SongError(path + ": cannot be read");
  try {
    return Json::parse(in);
  } catch (const Json::exception& e) {
    throw SongError(path + ": not valid JSON: " + e.what());
  }
}

struct SongOptions {
  std::string source, templatePath, work, scene, music, musicPath, preview, previewPath, info;
  std::string soundFont = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
  std::string abc2midi = "abc2midi";
  // 0 means not given: main refuses an index below 1, which makes --index compulsory for a song.
  int index = 0;
  // -1 means not given; MakeSong then leaves the key out of the info file, and the song list
  // counts a song without it as free.
  int listEntry = -1;
  double maxLength = tf::song::kMaxLength;
};

// Prepares the song, builds its scene in memory, renders the audio if asked, and only then writes
// the scene and the info. A bad template therefore stops the run before the rendering, and a
// failed rendering leaves the old scene in place.
int MakeSong(const SongOptions& o) {
  using namespace tf::song;
  // The references below point into this object, so it has to live to the end of the function.
  const auto prepared = PrepareSong(o.source, o.index, o.work, o.abc2midi, o.maxLength);
  const AbcSource& source = prepared->source;
  const MidiFile& midi = prepared->midi;
  const SongTimeline& timeline = *prepared->timeline;
  const MadeChart& made = prepared->chart;

  std::ifstream in(o.templatePath);
  if (!in) throw SongError(o.templatePath + ": cannot be read");
  const Json scene = tf::chart::BuildSongScene(made.chart, Json::parse(in), o.musicPath, o.index);

  double gain = 1, rms = 0, peak = 0;
  // Length as heard: the played notes plus the lead before them, converted from samples to
  // seconds. It goes into the info file and limits where the preview may start.
  double seconds =
      PlayedLength(midi) + static_cast<double>(timeline.LeadSamples()) / SongTimeline::kSampleRate;
  if (!o.music.empty()) {
    // The preview is cut from this rendering, so --preview takes effect only together with
    // --music.
    StereoAudio audio = RenderSong(midi, timeline, o.soundFont);
    // The gain is a linear factor, kept for the report at the end, where a factor of 2 prints as
    // +6.0 dB. The excerpt is taken after this step and so has the same loudness as the song.
    gain = MatchLoudness(audio, kTargetRmsDb);
    Fade(audio, 0, 1.5);
    // Measured from the end of the lead, so that the lead does not pull the average down.
    rms = RmsDb(audio, static_cast<size_t>(timeline.LeadSamples()), audio.Frames());
    peak = PeakOf(audio);
    if (!o.preview.empty()) {
      // From the hook's pickup; the fade-in is over before its first note.
      const int64_t first = PreviewStartTick(
          midi, midi.Tracks()[static_cast<size_t>(source.followTrack)], source.previewBar);
      // Starts one fade-in before the note, but early enough for a full excerpt. In a song of 120
      // s the limit is 102: a note at 40 s gives 39.9, one at 110 s gives 102. For a song shorter
      // than the excerpt the inner max keeps the upper bound at 0, since std::clamp needs its
      // bounds in order.
      const double start = std::clamp(timeline.Time(first) - kPreviewFadeIn, 0.0,
                                      std::max(0.0, seconds - kPreviewLength));
      StereoAudio excerpt = Excerpt(audio, start, kPreviewLength);
      Fade(excerpt, kPreviewFadeIn, 2.5);
      WriteOgg(o.preview, excerpt);
    }
    WriteOgg(o.music, audio);
  }
  WriteJson(o.scene, scene);

  int taps = 0, holds = 0, swipes = 0;
  // The conditional yields one of the three counters itself, not a copy, and the increment outside
  // the brackets applies to it.
  for (const auto& n : made.chart.notes)
    (n.kind == tf::chart::NoteKind::Hold    ? holds
     : n.kind == tf::chart::NoteKind::Swipe ? swipes
                                            : taps)++;
  if (!o.info.empty()) {
    // MakeCatalogue reads this file back: it requires "index" and "scene", drops "tiles" and
    // "points", and passes the other keys on to the catalogue.
    Json info = {{"index", o.index},
                 {"source", std::filesystem::path(o.source).filename().string()},
                 {"title", source.title},
                 {"composer", source.composer},
                 {"dates", source.dates},
                 {"difficulty", source.difficulty},
                 {"duration", Round2(seconds)},
                 {"scene", std::filesystem::path(o.scene).filename().string()},
                 {"music", o.musicPath},
                 {"preview", o.previewPath},
                 {"tiles", made.chart.notes.size()},
                 {"points", made.points}};
    if (o.listEntry >= 0) info["listEntry"] = o.listEntry;
    WriteJson(o.info, info);
  }
  // Without --music the gain stays at 1 and prints as +0.0 dB, with RMS and peak at 0.
  std::printf(
      "%s: %zu tiles (%d taps, %d holds, %d swipes), %d points (%d for 5 stars), %.1f s, "
      "gain %+.1f dB, RMS %.1f dB, peak %.2f\n",
      std::filesystem::path(o.source).filename().c_str(), made.chart.notes.size(), taps, holds,
      swipes, made.points, FiveStarPoints(source.difficulty), seconds, 20 * std::log10(gain), rms,
      peak);
  return 0;
}

// The catalogue of the build: every song with what the home scene and the title card show; and
// the scenes' build index, which must run 1..N without gaps.
int MakeCatalogue(const std::string& out, const std::string& buildIndex,
                  const std::vector<std::string>& songs) {
  // Sorted by index, so the order of the --song options does not matter.
  std::map<int, Json> entries;
  for (const std::string& path : songs) {
    Json info = ReadJson(path);
    const int index = info.at("index").get<int>();
    if (entries.count(index))
      throw SongError(path + ": a second song with index " + std::to_string(index));
    info.erase("tiles");
    info.erase("points");
    entries[index] = info;
  }
  Json list = Json::array();
  // Home.json takes position 0, so the scene of song N lands at position N of the array, which is
  // its build index.
  Json scenes = Json::array({"Home.json"});
  int expected = 1;
  for (auto& [index, entry] : entries) {
    // Keys come in rising order, so comparing with a counter is enough: indices 1, 2, 4 stop at 4
    // with song 3 reported missing. An index below 1 fails on the first pass.
    if (index != expected)
      throw SongError("the catalogue has no song " + std::to_string(expected) +
                      ": song indices must run from 1 without gaps");
    ++expected;
    list.push_back(entry);
    scenes.push_back(entry.at("scene"));
  }
  // Both files are written after the whole check, so a gap or a duplicate leaves the earlier pair
  // untouched.
  WriteJson(out, {{"songs", list}});
  WriteJson(buildIndex, {{"scenes", scenes}});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SongOptions song;
  std::string catalogue, buildIndex;
  std::vector<std::string> infos;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      // Throws instead of exiting, so a missing value is reported by the handler below and ends
      // with code 1, while an unknown option ends with 2.
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw SongError(a + " needs a value");
        return argv[++i];
      };
      // Accepts a value only if std::stoi used the whole text. "12a" parses as 12 but uses two of
      // three characters and falls through to the error; "abc" or a number too large for int
      // throws, is swallowed, and reaches the same error.
      auto number = [&]() {
        const std::string v = next();
        try {
          size_t used = 0;
          const int n = std::stoi(v, &used);
          if (used == v.size()) return n;
        } catch (const std::exception&) {
        }
        throw SongError(a + " needs a whole number, not \"" + v + "\"");
      };
      if (a == "--source")
        song.source = next();
      else if (a == "--index")
        song.index = number();
      else if (a == "--list-entry")
        song.listEntry = number();
      else if (a == "--template")
        song.templatePath = next();
      else if (a == "--work")
        song.work = next();
      else if (a == "--scene")
        song.scene = next();
      else if (a == "--music")
        song.music = next();
      else if (a == "--music-path")
        song.musicPath = next();
      else if (a == "--preview")
        song.preview = next();
      else if (a == "--preview-path")
        song.previewPath = next();
      else if (a == "--info")
        song.info = next();
      else if (a == "--soundfont")
        song.soundFont = next();
      else if (a == "--abc2midi")
        song.abc2midi = next();
      else if (a == "--max-length")
        song.maxLength = number();  // a longer song than the catalogue's, to measure with
      else if (a == "--catalogue")
        catalogue = next();
      else if (a == "--build-index")
        buildIndex = next();
      else if (a == "--song")
        infos.push_back(next());
      else if (a == "--version") {
        std::cout << "tilefall-song " TILEFALL_VERSION "\n";
        return 0;
      } else if (a == "--help" || a == "-h") {
        Usage();
        return 0;
      } else {
        std::cerr << "tilefall-song: unknown option " << a << "\n";
        Usage();
        return 2;
      }
    }
    // Catalogue mode wins over song options given in the same run. With no --song it writes an
    // empty list and a build index holding just Home.json.
    if (!catalogue.empty()) {
      if (buildIndex.empty()) throw SongError("--catalogue needs --build-index");
      return MakeCatalogue(catalogue, buildIndex, infos);
    }
    // The scene, the work folder and the index are compulsory; the audio and info outputs are
    // optional, and MakeSong skips those left empty.
    if (song.source.empty() || song.templatePath.empty() || song.work.empty() ||
        song.scene.empty() || song.index < 1) {
      Usage();
      return 2;
    }
    return MakeSong(song);
  } catch (const std::exception& e) {
    std::cerr << "tilefall-song: " << e.what() << "\n";
    return 1;
  }
}
