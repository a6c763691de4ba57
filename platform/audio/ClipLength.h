#pragma once
#include <string>

namespace tf {

// Length of a sound file in seconds, 0 when it cannot be read. Natively it reads the file's
// header; the web build looks it up in the site's index of clip lengths (its clips are fetched
// only when played).
float ClipLengthSeconds(const std::string& path);

}  // namespace tf
