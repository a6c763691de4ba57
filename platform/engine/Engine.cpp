/*
 * Runs the game frame by frame and swaps scenes between frames. Frame passes touches to an overlay
 * or to the scene, lets components update, then runs physics, timers, audio and rendering. A scene
 * asked for through SceneManager waits as a pending index that Frame takes last. LoadSceneNow and
 * LoadSceneFileNow both go through StartScene, which resets the clock, event and physics links
 * that outlive a scene. Settings reach the clock and the sounds through ApplySettings.
 */
#include "platform/engine/Engine.h"

#include <filesystem>
#include <fstream>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioSource.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Draw2D.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneLoader.h"

namespace tf {

int SceneManager::ActiveSceneIndex() const {
  Scene* s = engine_.ActiveScene();
  return s ? s->buildIndex : -1;
}

Engine::Engine(const ComponentRegistry& registry, std::string assetsDir, EngineServices services)
    : registry_(registry),
      assetsDir_(std::move(assetsDir)),
      s_(services),
      physics_(std::make_unique<Physics2D>()) {
  // The test captures this engine, so the engine must stay at one address. The scene_ check covers
  // touches asked about before a scene is loaded.
  input_.SetWidgetHitTest(
      [this](Vec2 p) { return scene_ && events_.HitTest(*scene_, p, ScreenSize()) != nullptr; });
}

Engine::~Engine() {
  // Ends the scene while the other members still exist; by member order render_, overlays_ and
  // afterUpdates_ would be destroyed before it.
  scene_.reset();
}

std::string Engine::AssetPath(const std::string& relative) const {
  // An empty path stays empty instead of turning into the assets folder itself.
  if (relative.empty() || relative.front() == '/') return relative;
  return (std::filesystem::path(assetsDir_) / relative).string();
}

Vec2 Engine::ScreenSize() const {
  return s_.device->ScreenSize();
}

void Engine::LoadBuildList() {
  std::string path = AssetPath("scenes/build.json");
  std::ifstream in(path);
  if (!in) throw SceneError(path + ": cannot be read");
  // With exceptions off, malformed JSON comes back as a discarded value, so it ends in the same
  // SceneError as a wrong layout.
  Json doc = Json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.contains("scenes") || !doc["scenes"].is_array())
    throw SceneError(path + ": expected {\"scenes\": [file, ...]}");
  std::vector<std::string> files;
  for (auto& f : doc["scenes"]) {
    if (!f.is_string())
      throw SceneError(path + ": a scene entry must be a file name, found " + f.dump());
    files.push_back(AssetPath("scenes/" + f.get<std::string>()));
  }
  // Set only after every entry has passed, so a throw above leaves the previous list in place. An
  // entry's position is its build index.
  scenes_.SetFiles(std::move(files));
}

void Engine::StartScene(std::unique_ptr<Scene> next) {
  // The old scene ends first: its components, delayed calls, routines and tasks.
  scene_.reset();
  physics_->SetFrame(nullptr);
  afterUpdates_.clear();
  clock_.Unfollow();
  events_.Reset();
  scene_ = std::move(next);
  // Components start in scene order; a Start may look up any other component.
  for (Component* c : std::vector<Component*>(scene_->ComponentsInOrder())) {
    if (c->gameObject->PendingDestroy()) continue;
    c->Start();
  }
  scene_->RebuildOrder();
}

void Engine::LoadSceneNow(int buildIndex) {
  const auto& files = scenes_.Files();
  if (buildIndex < 0 || buildIndex >= static_cast<int>(files.size()))
    throw SceneError("no scene with build index " + std::to_string(buildIndex));
  // The loader finishes before StartScene is entered, so when it throws the old scene is still the
  // active one.
  StartScene(SceneLoader::LoadFile(*this, registry_, buildIndex, files[buildIndex]));
}

void Engine::LoadSceneFileNow(const std::string& path, int buildIndex) {
  StartScene(SceneLoader::LoadFile(*this, registry_, buildIndex, path));
}

void Engine::UseSettingsFile(PlayerSettingsFile* file) {
  settings_ = file ? file : &memorySettings_;
  ApplySettings();
}

bool Engine::ChangeSettings(const PlayerSettings& settings, std::string* why) {
  bool written = settings_->Change(settings, why);
  // Runs whether or not the write succeeded; the clock and sources follow what Settings() now
  // returns.
  ApplySettings();
  return written;
}

void Engine::ApplySettings() {
  clock_.SetAudioOffsetMs(Settings().audioOffsetMs);
  if (scene_)
    for (AudioSource* source : scene_->FindObjectsOfType<AudioSource>()) source->ApplyVolume();
}

void Engine::AddOverlay(Overlay* overlay) {
  overlay->UseAssets(assetsDir_);
  overlays_.push_back(overlay);
}

Overlay* Engine::ActiveOverlay() const {
  for (auto* o : overlays_)
    if (o->Active()) return o;
  return nullptr;
}

void Engine::Frame(double dt, std::vector<Touch> touches) {
  s_.time->Advance(dt);

  // Input: a full-screen overlay takes every touch.
  if (Overlay* o = ActiveOverlay()) {
    for (auto& t : touches)
      o->HandleTouch(t.fingerId, t.position, t.phase == TouchPhase::Began,
                     t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled);
    touches.clear();
  }
  input_.SetFrameTouches(std::move(touches));

  if (scene_) {
    events_.Process(*scene_, input_.Touches(), ScreenSize());
    // The tiles move in this frame's updates unless a click has just frozen them.
    clock_.Advance(s_.time->DeltaTime());
    physics_->SyncTransforms();
    for (Component* c : scene_->ComponentsInOrder()) {
      if (!c->enabled || c->gameObject->PendingDestroy() || !c->gameObject->ActiveInHierarchy())
        continue;
      c->Update();
    }
    // The list is emptied before the calls, so a function that calls AfterUpdates again queues its
    // work for the next frame.
    for (auto& fn : std::exchange(afterUpdates_, {})) fn();
    physics_->Step(s_.time->DeltaTime());
    scene_->scheduler.RunDue();
  }
  s_.timers->RunDue();
  s_.posted->RunAll();
  s_.audio->Update(dt);

  if (scene_ && render_) render_(*scene_);

  if (scene_) {
    scene_->RemoveDestroyed();
    scene_->scheduler.CollectFinished();
  }
  // The index is cleared before loading: a load that throws is not repeated, and a LoadScene
  // called from a Start waits for the next frame. Of several requests in one frame the last wins.
  if (scenes_.HasPending()) LoadSceneNow(scenes_.TakePending());
}

}  // namespace tf
