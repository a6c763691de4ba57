// Written values: whatever NormalizeValue accepts is stored as rows and read back as the same
// value, every stored scalar is valid JSON text, and the value's size bound holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/http/ApiError.h"
#include "cloud/tree/Tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tf::cloud;
  if (size == 0) return 0;
  const bool int32Numbers = data[0] & 1;
  tf::Json value = tf::Json::parse(data + 1, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  tf::Json stored;
  try {
    stored = NormalizeValue(value, 2, int32Numbers);
  } catch (const ApiError&) {
    return 0;
  }
  if (stored.is_null()) return 0;
  // The node limits' quick check counts on this bound never falling short of the text.
  if (JsonSizeBound(stored) < stored.dump().size()) __builtin_trap();
  std::vector<TreeRow> rows;
  FlattenRows("Users/p", stored, rows);
  std::vector<std::pair<std::string, std::string>> read;
  for (auto& r : rows) {
    if (r.json) (void)tf::Json::parse(*r.json);  // throws (and so fails) on a bad scalar
    read.emplace_back(r.path, r.json.value_or(""));
  }
  std::sort(read.begin(), read.end());  // the storage reads by path
  if (BuildValue("Users/p", read) != stored) __builtin_trap();
  return 0;
}
