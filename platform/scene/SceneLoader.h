#pragma once
#include <memory>
#include <string>

#include "platform/core/Json.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Scene.h"

namespace tf {

// Builds a scene from its JSON file: objects depth-first in file order, their components with
// the fields the file gives, then the references between them. Throws SceneError.
class SceneLoader {
 public:
  static std::unique_ptr<Scene> LoadFile(Engine& engine, const ComponentRegistry& registry,
                                         int buildIndex, const std::string& path);
  static std::unique_ptr<Scene> LoadJson(Engine& engine, const ComponentRegistry& registry,
                                         int buildIndex, const std::string& path,
                                         const Json& document);
};

}  // namespace tf
