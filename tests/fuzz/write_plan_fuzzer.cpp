// The write planner and the SQLite storage against a plain model of a tree: a write of several
// sets (overlapping or not, removals, scalars turned into objects and back, the whole tree)
// leaves the stored tree exactly as applying the sets one by one to a JSON value does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cloud/storage/Storage.h"
#include "cloud/tree/Tree.h"

namespace {

// In memory where there is such a file system: every commit is synced, and a disk would make
// each run wait for it.
std::filesystem::path ScratchDir() {
  return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
}

using tf::Json;

// Sets `path` (keys split by '/') to `value` in `tree`; null removes it and the objects it
// leaves empty.
void ModelSet(Json& tree, const std::string& path, const Json& value) {
  if (path.empty()) {
    tree = value.is_null() ? Json::object() : value;
    return;
  }
  std::vector<std::string> keys;
  for (std::size_t at = 0;;) {
    auto slash = path.find('/', at);
    keys.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  if (value.is_null()) {
    std::vector<Json*> chain{&tree};
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      Json& node = *chain.back();
      if (!node.is_object() || !node.contains(keys[i])) return;
      chain.push_back(&node[keys[i]]);
    }
    if (!chain.back()->is_object()) return;
    chain.back()->erase(keys.back());
    for (std::size_t i = chain.size() - 1; i > 0; --i)
      if (chain[i]->is_object() && chain[i]->empty()) chain[i - 1]->erase(keys[i - 1]);
    return;
  }
  Json* node = &tree;
  for (auto& k : keys) {
    if (!node->is_object()) *node = Json::object();
    node = &(*node)[k];
  }
  *node = value;
}

std::unique_ptr<tf::cloud::Storage>& TheStorage() {
  static std::unique_ptr<tf::cloud::Storage> storage = [] {
    auto dir = ScratchDir() / ("tf-write-plan-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return tf::cloud::OpenSqliteStorage((dir / "cloud.db").string());
  }();
  return storage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kKeys[] = {"a", "b", "0", "10", "a b"};
  auto& storage = TheStorage();
  storage->ApplyWrite({{{"", nullptr}}});
  Json model = Json::object();
  tf::cloud::TreeWrite write;
  // Three bytes a set: the path's depth and keys, and the value.
  for (std::size_t i = 0; i + 3 <= size && write.sets.size() < 24; i += 3) {
    const unsigned depth = data[i] % 4, keys = data[i + 1], v = data[i + 2];
    std::string path;
    for (unsigned d = 0; d < depth; ++d)
      path = tf::cloud::ChildPath(path, kKeys[(keys >> (2 * d)) % 5]);
    Json value;
    switch (v % 5) {
      case 0:
        value = nullptr;
        break;
      case 1:
        value = static_cast<int>(v) - 128;
        break;
      case 2:
        value = std::string(1, static_cast<char>('a' + v % 26));
        break;
      case 3:
        value = {{kKeys[v % 5], v % 2 == 0}};
        break;
      default:
        value = {{kKeys[v % 5], {{"0", static_cast<int>(v)}}}, {"b", "t"}};
        break;
    }
    if (path.empty() && !value.is_null() && !value.is_object()) value = {{"a", value}};
    write.sets.emplace_back(path, value);
    ModelSet(model, path, value);
  }
  storage->ApplyWrite(write);
  Json stored = tf::cloud::BuildValue("", storage->ReadSubtree(""));
  if (stored.is_null()) stored = Json::object();
  if (stored != model) {
    fprintf(stderr, "stored %s\nmodel  %s\n", stored.dump().c_str(), model.dump().c_str());
    __builtin_trap();
  }
  return 0;
}
