// tilefall-chart: makes a song scene from a chart of note times (the test scenes), and the
// game's sound effects.
#include <fstream>
#include <iostream>

#include "tools/chart/SongListBuilder.h"
#include "tools/chart/SongSceneBuilder.h"
#include "tools/chart/Synth.h"

namespace {
void Usage() {
  std::cout << "usage: tilefall-chart --chart CHART.json --template TEMPLATE.json --index N\n"
               "                      --scene OUT.json [--music-path CLIP]\n"
               "                      [--allow-overlap]   (test scenes only)\n"
               "       tilefall-chart --sounds DIR\n"
               "       tilefall-chart --song-list CATALOGUE.json --template TEMPLATE.json\n"
               "                      --scene OUT.json   (the home scene's song list)\n";
}
}  // namespace

// Options are read first, then one of three modes runs, tested in the order sounds, song list,
// chart. Exit code 2 means a bad command line, 1 a failure while reading or making something, 0
// success.
int main(int argc, char** argv) {
  std::string chartPath, templatePath, scenePath, clip, soundsDir, cataloguePath;
  int index = 1;
  bool allowOverlap = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures `i` by reference, so taking a value also moves the loop past it and the value is
    // not read as an option. At the end of the arguments it exits with 2 on the spot.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "tilefall-chart: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--chart")
      chartPath = next();
    else if (a == "--template")
      templatePath = next();
    else if (a == "--scene")
      scenePath = next();
    else if (a == "--music-path")
      clip = next();
    else if (a == "--song-list")
      cataloguePath = next();
    else if (a == "--sounds")
      soundsDir = next();
    else if (a == "--index")
      index = std::atoi(next().c_str());
    else if (a == "--allow-overlap")
      allowOverlap = true;
    else if (a == "--help" || a == "-h")
      return Usage(), 0;
    else if (a == "--version")
      return std::cout << "tilefall-chart " TILEFALL_VERSION "\n", 0;
    else {
      std::cerr << "tilefall-chart: unknown option " << a << "\n";
      Usage();
      return 2;
    }
  }
  constexpr int kRate = 44100;
  try {
    // Runs before the path checks because the sounds need neither a chart nor a template.
    if (!soundsDir.empty()) {
      tf::chart::WriteSoundEffects(soundsDir, kRate);
      return 0;
    }
    // Malformed JSON throws the parser's own exception; it derives from std::exception, so the
    // handler below reports it as well.
    auto readJson = [](const std::string& path) {
      std::ifstream in(path);
      if (!in) throw tf::chart::ChartError(path + ": cannot be read");
      return tf::Json::parse(in);
    };
    // Opening the stream truncates an existing file. The state is tested once after writing, which
    // also catches a path that could not be opened.
    auto writeJson = [](const std::string& path, const tf::Json& doc) {
      std::ofstream out(path);
      out << doc.dump(1) << "\n";
      if (!out) throw tf::chart::ChartError(path + ": cannot be written");
    };
    if (!cataloguePath.empty()) {
      if (templatePath.empty() || scenePath.empty()) return Usage(), 2;
      auto songs = tf::chart::LoadCatalogue(cataloguePath);
      writeJson(scenePath, tf::chart::BuildSongList(songs, readJson(templatePath)));
      return 0;
    }
    // The clip may stay empty and the index has a default of 1; these three paths have neither.
    if (chartPath.empty() || templatePath.empty() || scenePath.empty()) {
      Usage();
      return 2;
    }
    tf::chart::Chart chart = tf::chart::LoadChart(chartPath, allowOverlap);
    // The template is read and the scene built before writeJson opens the output, so a failure in
    // either leaves an earlier scene file as it was.
    writeJson(scenePath, tf::chart::BuildSongScene(chart, readJson(templatePath), clip, index));
  } catch (const std::exception& e) {
    std::cerr << "tilefall-chart: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
