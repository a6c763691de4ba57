#pragma once
#include <iterator>
// A real engine over in-memory services for unit tests: the headless runner's set-up, with scenes
// given as JSON and written to a private temporary folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/BuiltinComponents.h"
#include "platform/engine/Engine.h"
#include "platform/headless/SilentAudioDevice.h"
#include "tests/support/InMemoryServices.h"

namespace tf::test {

// A file's bytes (empty when it cannot be read).
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder under the system's temporary folder that is removed with this object.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tilefall-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = buffer.data();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::string file = File(name);
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::filesystem::path path_;
};

inline constexpr double kFrame = 1.0 / 60;

struct EngineHarness : InMemoryServices {
  // Scenes and assets come from `assets`, or from the private folder when it is empty.
  explicit EngineHarness(std::string assets = "")
      : InMemoryServices("device-under-test"), assets_(std::move(assets)) {
    RegisterPlatformComponents(registry);
  }

  // Registration must be complete before the first scene loads.
  Engine& engine() {
    if (!engine_)
      engine_ = std::make_unique<Engine>(registry, assets_.empty() ? dir.Path().string() : assets_,
                                         Services(&audio));
    return *engine_;
  }

  // Writes the scene as `name` and makes it the active scene now.
  Scene& Load(const std::string& name, const Json& scene) {
    engine().LoadSceneFileNow(dir.Write(name, scene.dump()), 1);
    return *engine().ActiveScene();
  }
  // The scenes reachable by build index (for SceneManager::LoadScene).
  void SetBuildList(const std::vector<std::pair<std::string, Json>>& scenes) {
    std::vector<std::string> files;
    for (auto& [name, json] : scenes) files.push_back(dir.Write(name, json.dump()));
    engine().Scenes().SetFiles(std::move(files));
  }

  void Frames(int count, std::vector<Touch> touches = {}) {
    for (int i = 0; i < count; ++i) engine().Frame(kFrame, touches);
  }
  Scene& scene() { return *engine().ActiveScene(); }
  GameObject& Object(const std::string& path) {
    GameObject* o = scene().FindAny(path);
    if (!o) throw std::runtime_error("no object " + path);
    return *o;
  }
  template <class T>
  T& Get(const std::string& path) {
    T* c = Object(path).GetComponent<T>();
    if (!c) throw std::runtime_error(path + " lacks the component");
    return *c;
  }

  TempDir dir;
  SilentAudioDevice audio;
  ComponentRegistry registry;

 private:
  std::string assets_;
  std::unique_ptr<Engine> engine_;
};

// One scene object as JSON: {"name": ..., "components": [...]} plus any extra keys.
inline Json ObjectJson(const std::string& name, Json components = Json::array(),
                       Json extra = Json::object()) {
  Json o = extra;
  o["name"] = name;
  o["components"] = components.is_null() ? Json::array() : std::move(components);
  return o;
}
inline Json SceneJson(Json objects) {
  return Json{{"objects", std::move(objects)}};
}

}  // namespace tf::test
