// Keys and paths as they come in URLs: whatever the decoding accepts as a key must be storable
// and come back as JSON text, and a path must survive joining and parsing again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/http/Api.h"
#include "cloud/http/ApiError.h"
#include "cloud/tree/Tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tf::cloud;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  std::string key;
  if (PercentDecode(raw, key, false) && IsValidKey(key)) {
    // A stored key is sent back inside JSON answers; invalid UTF-8 would throw here.
    (void)tf::Json(key).dump();
    (void)tf::Json::object({{key, 1}}).dump();
  }
  try {
    Path path = ParsePath(raw);
    std::string joined = JoinPath(path);
    if (ParsePath(joined) != path) __builtin_trap();
    for (auto& k : path)
      if (!IsValidKey(k)) __builtin_trap();
  } catch (const ApiError&) {
  }
  return 0;
}
