#pragma once
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "tools/chart/SongSceneBuilder.h"

namespace tf::chart {

// Songs 1 to 3 are free; a placeholder past them takes a list entry no song holds.
inline constexpr int kFreeSongs = 3;

// One song of the build's catalogue (the file the song pipeline writes beside the scenes).
struct CatalogueSong {
  int index = 0;       // build index of its scene, 1..N
  int listEntry = -1;  // place in the list's buy and play arrays; -1: a free song
  std::string title;
  std::string composer;
  std::string dates;         // the composer's life, or "traditional"
  std::string difficulty;    // Easy, Medium, Hard
  double duration = 0;       // seconds as played
  std::string preview;       // clip of its preview, relative to the assets folder
  bool placeholder = false;  // a scene made from an old chart, for an index without a source
};

// Reads and checks a catalogue: {"songs": [{"index", "title", "composer", "dates" (optional),
// "difficulty", "duration", "listEntry" (none for a free song), "preview" (optional),
// "placeholder" (optional)}]}. Indices run 1..N, a list entry is held by one song at most (an
// entry no song holds has no buttons, while songs are still being added); a difficulty agrees
// with its index. Throws ChartError naming the file and the song.
std::vector<CatalogueSong> ParseCatalogue(const Json& doc, const std::string& name);
std::vector<CatalogueSong> LoadCatalogue(const std::string& path);

// The free songs by index, then the others by list entry: the order of the home list.
std::vector<CatalogueSong> ListOrder(std::vector<CatalogueSong> songs);

// Stars a list entry's buy button waits for: (i / 3 + i / 9) * 10 + 10.
int StarsNeeded(int listEntry);

// The home scene's song list part: the template's panel and manager, one row per song (its
// title, composer, difficulty, best stars, preview button, buy or play button) in list order,
// and the manager's arrays: best stars by song index, buy and play buttons by list entry,
// preview buttons and sources by row.
Json BuildSongList(const std::vector<CatalogueSong>& songs, const Json& listTemplate);

}  // namespace tf::chart
