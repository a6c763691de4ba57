#include "platform/web/ClipLengthIndex.h"

#include <fstream>
#include <map>

#include "common/Json.h"
#include "platform/audio/ClipLength.h"

namespace tf {
namespace {

struct ClipIndex {
  std::string folder;  // the assets folder, ending in '/'
  std::map<std::string, float> lengths;
};

ClipIndex& Index() {
  static ClipIndex index;
  return index;
}

}  // namespace

bool LoadClipLengthIndex(const std::string& assetsFolder, std::string& why) {
  ClipIndex& index = Index();
  index.folder =
      assetsFolder.empty() || assetsFolder.back() == '/' ? assetsFolder : assetsFolder + "/";
  index.lengths.clear();
  std::ifstream in(index.folder + "clips.json");
  if (!in) {
    why = "no clips.json in " + assetsFolder;
    return false;
  }
  Json j = Json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    why = "clips.json is not an object of clip lengths";
    return false;
  }
  for (auto& [clip, seconds] : j.items())
    if (seconds.is_number() && seconds.get<double>() >= 0)
      index.lengths[clip] = seconds.get<float>();
  return true;
}

float ClipLengthSeconds(const std::string& path) {
  const ClipIndex& index = Index();
  std::string clip = path.rfind(index.folder, 0) == 0 ? path.substr(index.folder.size()) : path;
  auto it = index.lengths.find(clip);
  return it == index.lengths.end() ? 0.0f : it->second;
}

}  // namespace tf
