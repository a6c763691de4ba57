#pragma once

namespace tf {
class ComponentRegistry;
// Registers every component a scene file may name: the engine's own and the game's.
void RegisterGameComponents(ComponentRegistry& registry);
}  // namespace tf
