#pragma once
#include <string>

namespace tf {

// Reads the site's index of clip lengths (`clips.json` in the assets folder: {"songs/x.ogg":
// seconds, ...}, made when the site is built), which ClipLengthSeconds answers from. Returns
// false with a reason when the index is missing or not such an object; every clip then has
// length 0, as a clip that cannot be read does natively.
bool LoadClipLengthIndex(const std::string& assetsFolder, std::string& why);

}  // namespace tf
