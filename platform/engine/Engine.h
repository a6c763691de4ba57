#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/InputSystem.h"
#include "platform/physics/Physics2D.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Scene.h"
#include "platform/settings/PlayerSettings.h"
#include "platform/task/MainThreadQueue.h"
#include "platform/time/GameTime.h"
#include "platform/time/SongClock.h"
#include "platform/time/TimerQueue.h"
#include "platform/ui/EventSystem.h"

namespace tf {

class LocalStore;
class DeviceServices;
class AuthService;
class CloudDatabase;
class AdService;
class AudioDevice;
class PlatformLog;
class Overlay;
class Engine;

// What the engine is given by the program that runs it (window or headless runner).
struct EngineServices {
  GameTime* time;
  TimerQueue* timers;
  MainThreadQueue* posted;
  LocalStore* store;
  DeviceServices* device;
  AuthService* auth;
  CloudDatabase* database;
  AdService* ads;
  AudioDevice* audio;
  PlatformLog* log;
};

// Scenes by build index, the active one, and loads requested during a frame.
class SceneManager {
 public:
  explicit SceneManager(Engine& engine) : engine_(engine) {}
  // Takes effect at the end of the current frame.
  void LoadScene(int buildIndex) { pendingIndex_ = buildIndex; }
  int ActiveSceneIndex() const;
  int SceneCount() const { return static_cast<int>(files_.size()); }
  const std::vector<std::string>& Files() const { return files_; }
  void SetFiles(std::vector<std::string> files) { files_ = std::move(files); }
  bool HasPending() const { return pendingIndex_ >= 0; }
  int TakePending() { return std::exchange(pendingIndex_, -1); }

 private:
  Engine& engine_;
  std::vector<std::string> files_;
  int pendingIndex_ = -1;
};

class Engine {
 public:
  Engine(const ComponentRegistry& registry, std::string assetsDir, EngineServices services);
  ~Engine();

  // The build list assets/scenes/build.json; throws SceneError.
  void LoadBuildList();
  // Loads and starts a scene now (between frames). Throws SceneError.
  void LoadSceneNow(int buildIndex);
  void LoadSceneFileNow(const std::string& path, int buildIndex = -1);

  // One frame: input -> widget clicks -> Update of every active component in scene order ->
  // physics contact starts -> due delayed calls and routines (game time) -> due real-time
  // timers and service completions -> render -> destructions -> pending scene load.
  void Frame(double dtSeconds, std::vector<Touch> touches);
  void SetRenderer(std::function<void(Scene&)> render) { render_ = std::move(render); }
  // Runs once after this frame's Update pass, before the physics step (work that a pass of
  // many components leaves to be done once for all of them).
  void AfterUpdates(std::function<void()> fn) { afterUpdates_.push_back(std::move(fn)); }
  // Tells the overlay the assets folder.
  void AddOverlay(Overlay* overlay);
  Overlay* ActiveOverlay() const;
  const std::vector<Overlay*>& Overlays() const { return overlays_; }

  Scene* ActiveScene() const { return scene_.get(); }
  std::string AssetPath(const std::string& relative) const;
  const std::string& AssetsDir() const { return assetsDir_; }
  Vec2 ScreenSize() const;

  GameTime& Time() { return *s_.time; }
  TimerQueue& Timers() { return *s_.timers; }
  MainThreadQueue& Posted() { return *s_.posted; }
  InputSystem& Input() { return input_; }
  // The play field's scroll on the music of the song scene (followed by its controller).
  SongClock& Clock() { return clock_; }
  // The player's settings (in memory unless the program gives its file); applied to the clock
  // and the sound at once, and to every scene loaded later.
  const PlayerSettings& Settings() const { return settings_->Get(); }
  void UseSettingsFile(PlayerSettingsFile* file);
  // A change by the player; false with the reason when it could not be written.
  bool ChangeSettings(const PlayerSettings& settings, std::string* why = nullptr);
  Physics2D& Physics() { return *physics_; }
  SceneManager& Scenes() { return scenes_; }
  EventSystem& Events() { return events_; }
  LocalStore& Store() { return *s_.store; }
  DeviceServices& Device() { return *s_.device; }
  AuthService& Auth() { return *s_.auth; }
  CloudDatabase& Database() { return *s_.database; }
  AdService& Ads() { return *s_.ads; }
  AudioDevice& Audio() { return *s_.audio; }
  PlatformLog& Log() { return *s_.log; }
  const ComponentRegistry& Registry() const { return registry_; }

 private:
  void StartScene(std::unique_ptr<Scene> scene);

  const ComponentRegistry& registry_;
  std::string assetsDir_;
  EngineServices s_;
  InputSystem input_;
  SongClock clock_;
  void ApplySettings();
  PlayerSettingsFile memorySettings_{"", nullptr};
  PlayerSettingsFile* settings_ = &memorySettings_;
  std::unique_ptr<Physics2D> physics_;
  EventSystem events_;
  SceneManager scenes_{*this};
  std::unique_ptr<Scene> scene_;
  std::function<void(Scene&)> render_;
  std::vector<Overlay*> overlays_;
  std::vector<std::function<void()>> afterUpdates_;
};

}  // namespace tf
