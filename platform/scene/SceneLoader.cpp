/*
 * Turns a scene's JSON into live objects in two phases. The loader first walks the object tree,
 * creating objects, reading their values and splicing in included files, while links between
 * objects can be queued as closures. Once the whole tree exists the queue is run, so a reference
 * may point at something that stands later in the file, and then the scene's component order is
 * rebuilt. The loader also tracks the file, object and field it is working on, and a failure at
 * any stage throws a SceneError that names that place.
 */
#include "platform/scene/SceneLoader.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/engine/Engine.h"

namespace tf {
namespace {

// The first parse reports bad text through a discarded document instead of an exception; the
// second one runs just for such text, to get the parser's message for the SceneError.
Json ReadJsonFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw SceneError(path + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  Json doc = Json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) {
    // Parse again with exceptions for the position of the fault.
    try {
      [[maybe_unused]] Json reparsed = Json::parse(text.str());
    } catch (const Json::parse_error& e) {
      throw SceneError(path + ": not valid JSON: " + e.what());
    }
  }
  return doc;
}

// Serves one load: it walks the JSON and is at the same time the context handed to the field
// readers, which call back into it to queue, resolve, bind or fail.
class Loader final : public LoadContext {
 public:
  Loader(Scene& scene, const ComponentRegistry& registry, std::string file)
      : scene_(scene), registry_(registry), file_(std::move(file)) {}

  // Stores the current place with the closure, because by the time it runs the loader has moved on
  // to other objects.
  void Defer(std::function<void()> fn) override {
    deferred_.push_back({file_, object_, field_, std::move(fn)});
  }

  // Inactive objects are found as well, so a button can refer to a panel that starts hidden.
  GameObject* ResolveObject(const std::string& path) override {
    GameObject* o = scene_.FindAny(path);
    if (!o) Fail("references the missing object '" + path + "'");
    return o;
  }

  // Checks a binding while the scene loads and returns a closure to run later, so a wrong name or
  // argument stops the load instead of showing up at a click. The three engine calls return before
  // a target is looked for, as they need none.
  std::function<void()> BindCall(const Json& b) override {
    if (!b.is_object() || !b.contains("call") || !b["call"].is_string())
      Fail("a binding needs {\"target\": NAME, \"call\": METHOD}, found " + b.dump());
    std::string call = b["call"];
    Json arg = b.value("arg", Json());
    Engine* engine = &scene_.engine;
    if (call == "Time.ResumeTimeScale") return [engine] { engine->Time().ResumeTimeScale(); };
    if (call == "Time.SetTimeScale") {
      if (!arg.is_number() || arg.get<double>() < 0)
        Fail("Time.SetTimeScale needs a scale \"arg\" of 0 or more");
      float scale = arg.get<float>();
      return [engine, scale] { engine->Time().SetTimeScale(scale); };
    }
    if (call == "SceneManager.LoadScene") {
      if (!arg.is_number_integer()) Fail("SceneManager.LoadScene needs a build index \"arg\"");
      int index = arg.get<int>();
      return [engine, index] { engine->Scenes().LoadScene(index); };
    }
    if (!b.contains("target") || !b["target"].is_string()) Fail("binding without a target");
    GameObject* target = ResolveObject(b["target"]);
    if (call == "SetActive") {
      // Only a JSON true activates; a missing argument or one of another kind deactivates the
      // target.
      bool active = arg.is_boolean() && arg.get<bool>();
      return [target, active] { target->SetActive(active); };
    }
    // The first component in the object's list that has the method wins, so the order of
    // components matters when two of them share a method name.
    for (auto& c : target->Components()) {
      if (!c->type) continue;
      auto it = c->type->methods.find(call);
      if (it == c->type->methods.end()) continue;
      Component* comp = c.get();
      auto fn = it->second;
      // The closure holds a plain pointer to the component and its own copy of the argument, so it
      // must not run after the component is destroyed.
      return [comp, fn, arg] { fn(*comp, arg); };
    }
    Fail("object '" + target->name + "' has no component with the method '" + call + "'");
  }

  // Builds messages such as "level.json: object 'Door': field 'colour': unknown key", leaving out
  // the parts that are blank. It never returns, which is why callers go on without an else and
  // BindCall can end on it.
  [[noreturn]] void Fail(const std::string& message) override {
    std::string where = file_;
    if (!object_.empty()) where += ": object '" + object_ + "'";
    if (!field_.empty()) where += ": field '" + field_ + "'";
    throw SceneError(where + ": " + message);
  }

  // The object's own values are read first, then its components, then its children, whatever the
  // order of the keys. Components are therefore filled in on an object whose tag and transform are
  // set, and children find their parent in place.
  void LoadObject(const Json& j, GameObject* parent) {
    if (j.is_object() && j.contains("include")) return LoadInclude(j, parent);
    if (!j.is_object()) Fail("an object must be a JSON object, found " + j.dump());
    if (!j.contains("name") || !j["name"].is_string()) Fail("an object without a \"name\"");
    GameObject* o = scene_.CreateObject(j["name"], parent);
    object_ = o->Path();
    field_.clear();
    for (auto& [key, value] : j.items()) {
      field_ = key;
      if (key == "name") continue;
      if (key == "tag")
        detail::ReadValue(o->tag, value, *this);
      else if (key == "active") {
        // Read into a local and passed to SetActive, so the change goes through the object's own
        // method.
        bool active = true;
        detail::ReadValue(active, value, *this);
        o->SetActive(active);
      } else if (key == "position")
        detail::ReadValue(o->transform.localPosition, value, *this);
      else if (key == "rotation")
        detail::ReadValue(o->transform.localRotation, value, *this);
      else if (key == "scale") {
        // Two numbers are enough for a flat object: [2, 3] becomes (2, 3, 1), whatever the reader
        // leaves in z.
        Vec3 s{1, 1, 1};
        if (!value.is_array() || value.size() < 2) Fail("expected [x, y, z]");
        detail::ReadValue(s, value, *this);
        if (value.size() == 2) s.z = 1;
        o->transform.localScale = s;
      } else if (key == "size")
        detail::ReadValue(o->size, value, *this);
      else if (key == "components" || key == "children") {
        // Just the shape is checked here; the contents are loaded after the loop.
        if (!value.is_array()) Fail("expected a list");
      } else
        Fail("unknown key");
    }
    field_.clear();
    if (j.contains("components"))
      for (auto& cj : j["components"]) LoadComponent(cj, o);
    if (j.contains("children"))
      for (auto& child : j["children"]) LoadObject(child, o);
  }

  // {"include": "part.json"} splices the objects of another scene file in at this point, so
  // that a large scene can be kept in parts. The path is relative to the including file and
  // stays inside its folder.
  void LoadInclude(const Json& j, GameObject* parent) {
    if (j.size() != 1 || !j["include"].is_string())
      Fail("an include is {\"include\": FILE} and nothing else");
    std::string relative = j["include"];
    std::filesystem::path rel(relative);
    bool inside = !relative.empty() && rel.is_relative();
    // One ".." part is enough to refuse the name: "parts/ui.json" passes, "../ui.json" and
    // "parts/../ui.json" do not.
    for (auto& part : rel) inside = inside && part != "..";
    if (!inside) Fail("an include must name a file beside the scene, found '" + relative + "'");
    // Eight includes may be open inside each other and a ninth fails, which also ends a file that
    // includes itself.
    if (depth_ >= 8) Fail("includes nested too deeply");
    // With "scenes/main.json" as the current file, "parts/ui.json" is read from
    // "scenes/parts/ui.json".
    std::string path = (std::filesystem::path(file_).parent_path() / rel).string();
    Json doc = ReadJsonFile(path);
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
      throw SceneError(path + ": a scene part needs a list of \"objects\"");
    // The place is put back afterwards, so later errors and relative includes refer to the outer
    // file again. The included objects get the parent of the include itself.
    std::string outerFile = file_, outerObject = object_, outerField = field_;
    file_ = path;
    ++depth_;
    for (auto& o : doc["objects"]) LoadObject(o, parent);
    --depth_;
    file_ = outerFile, object_ = outerObject, field_ = outerField;
  }

  void LoadComponent(const Json& j, GameObject* o) {
    object_ = o->Path();
    field_.clear();
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
      Fail("a component needs a \"type\"");
    const ComponentType* type = registry_.Find(j["type"]);
    if (!type) Fail("unknown component type '" + j["type"].get<std::string>() + "'");
    auto c = type->create();
    // BindCall looks for methods through this pointer and skips components without one.
    c->type = type;
    Component* comp = o->AddComponent(std::move(c));
    for (auto& [key, value] : j.items()) {
      if (key == "type") continue;
      field_ = type->name + "." + key;
      auto it = type->fields.find(key);
      if (it == type->fields.end()) Fail("unknown field");
      // The reader writes into the component, which is already attached, and may call Defer for
      // objects that are not loaded yet.
      it->second(*comp, value, *this);
    }
    field_.clear();
  }

  void ResolveReferences() {
    // References resolved late may bind more calls; run until none are left.
    for (size_t i = 0; i < deferred_.size(); ++i) {
      // Brings back the place where the reference was written, so that Fail names it and not the
      // last object loaded.
      file_ = deferred_[i].file;
      object_ = deferred_[i].object;
      field_ = deferred_[i].field;
      // A copy, since running it may queue more and make the vector move its elements while the
      // closure is still executing.
      auto fn = deferred_[i].fn;
      fn();
    }
  }

 private:
  struct Deferred {
    std::string file, object, field;
    std::function<void()> fn;
  };
  Scene& scene_;
  const ComponentRegistry& registry_;
  std::string file_;
  std::string object_, field_;
  int depth_ = 0;
  std::vector<Deferred> deferred_;
};

}  // namespace

// The path is used for messages and as the base of includes; the document itself is already
// parsed. If anything throws, the unique_ptr frees the half-built scene.
std::unique_ptr<Scene> SceneLoader::LoadJson(Engine& engine, const ComponentRegistry& registry,
                                             int buildIndex, const std::string& path,
                                             const Json& doc) {
  auto scene = std::make_unique<Scene>(engine, buildIndex, path);
  Loader loader(*scene, registry, path);
  if (!doc.is_object()) loader.Fail("a scene must be a JSON object");
  if (doc.contains("name") && !doc["name"].is_string())
    loader.Fail("a scene's \"name\" must be a text");
  scene->name = doc.value("name", "");
  if (!doc.contains("objects") || !doc["objects"].is_array())
    loader.Fail("a scene needs a list of \"objects\"");
  for (auto& o : doc["objects"]) loader.LoadObject(o, nullptr);
  loader.ResolveReferences();
  // Has to come after the loading, when all the file's components are attached.
  scene->RebuildOrder();
  return scene;
}

std::unique_ptr<Scene> SceneLoader::LoadFile(Engine& engine, const ComponentRegistry& registry,
                                             int buildIndex, const std::string& path) {
  return LoadJson(engine, registry, buildIndex, path, ReadJsonFile(path));
}

}  // namespace tf
