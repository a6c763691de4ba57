#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/task/Routine.h"
#include "platform/task/Task.h"

namespace tf {

class Engine;
class GameTime;
class LocalStore;
class InputSystem;
class Physics2D;
class SceneManager;
class DeviceServices;
class AuthService;
class CloudDatabase;
class AdService;
class PlatformLog;
class AudioDevice;
struct ComponentType;

// Base of everything placed on a scene object. Public fields of a component are scene data;
// the scene owns the component for its whole life.
class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual void Start() {}
  virtual void Update() {}
  // Called when this object's collider starts touching another one.
  virtual void OnCollisionStart(GameObject& /*other*/) {}

  GameObject* gameObject = nullptr;
  const ComponentType* type = nullptr;
  bool enabled = true;

  Transform& transform() const { return gameObject->transform; }
  Scene& scene() const { return *gameObject->scene; }
  Engine& engine() const { return gameObject->scene->engine; }

  // Engine facilities.
  GameTime& Time() const;
  LocalStore& Store() const;
  InputSystem& Input() const;
  Physics2D& Physics() const;
  SceneManager& Scenes() const;
  DeviceServices& Device() const;
  AuthService& Auth() const;
  CloudDatabase& Database() const;
  AdService& Ads() const;
  PlatformLog& Log() const;

  // Scene queries (active objects only).
  GameObject* Find(const std::string& path) const { return scene().Find(path); }
  template <class T>
  T* FindObjectOfType() const {
    return scene().FindObjectOfType<T>();
  }
  template <class T>
  std::vector<T*> FindObjectsOfType() const {
    return scene().FindObjectsOfType<T>();
  }
  template <class T>
  T* GetComponent() const {
    return gameObject->GetComponent<T>();
  }
  // Destruction takes effect at the end of the frame (or of the frame in which the delay ends).
  void Destroy(GameObject* object, double delaySeconds = 0) const {
    scene().Destroy(object, delaySeconds);
  }

  // A call of one of this component's methods after a delay of game time.
  template <class T>
  void Invoke(void (T::*method)(), double delaySeconds) {
    T* self = static_cast<T*>(this);
    scene().scheduler.Invoke(
        this, [self, method] { (self->*method)(); }, delaySeconds);
  }
  void StartRoutine(Routine routine) { scene().scheduler.StartRoutine(this, std::move(routine)); }
  // Starts an operation that nobody waits for; it ends with this component at the latest.
  void StartTask(Task<void> task) { scene().scheduler.StartTask(this, std::move(task)); }

  // Wraps a callback so that it does nothing once this component is gone (for callbacks of
  // services that outlive the scene).
  template <class F>
  auto Guard(F fn) const {
    return [alive = std::weak_ptr<int>(alive_), fn = std::move(fn)](auto&&... args) {
      if (alive.lock()) fn(std::forward<decltype(args)>(args)...);
    };
  }
  std::weak_ptr<int> AliveToken() const { return alive_; }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tf
