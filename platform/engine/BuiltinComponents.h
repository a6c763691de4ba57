#pragma once

namespace tf {
class ComponentRegistry;
// Registers the engine's own components: camera, sprites, colliders, animator, audio, widgets.
void RegisterPlatformComponents(ComponentRegistry& registry);
}  // namespace tf
