// tilefall in a browser: the same engine, components and scenes as the window program, on SDL2
// for Emscripten (a WebGL canvas, touch, mouse and keys), Web Audio, a progress record kept in
// IndexedDB, and the cloud service that served the page, reached with fetch on its own origin.
//
// The page (web/index.html, web/js/page.js) starts the program once the record's folder is
// read back from IndexedDB, with options from its address: --scene N, --autoplay, --offline,
// --cloud ORIGIN. The browser calls Frame once per display refresh; a frame must never wait.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Scripts/AutoPlay/AutoPlayer.h"
#include "Scripts/GameComponents.h"
#include "app/ClockProbe.h"
#include "platform/ads/HouseAdService.h"
#include "platform/cloud/CloudServices.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/engine/KeyboardPlay.h"
#include "platform/engine/NoticeOverlay.h"
#include "platform/headless/SilentAudioDevice.h"
#include "platform/log/PlatformLog.h"
#include "platform/offline/OfflineAuthService.h"
#include "platform/offline/OfflineCloudDatabase.h"
#include "platform/render/Camera.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Scene.h"
#include "platform/sdl/SdlDraw2D.h"
#include "platform/sdl/SdlWindow.h"
#include "platform/settings/PlayerSettings.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Widgets.h"
#include "platform/web/ClipLengthIndex.h"
#include "platform/web/WebAudioDevice.h"
#include "platform/web/WebLocalStore.h"
#include "sim/ScriptRunner.h"

namespace fs = std::filesystem;

namespace {

// Where the page puts things in the program's file system (web/js/page.js, the data package).
constexpr const char* kAssets = "/assets";
constexpr const char* kFonts = "/fonts";
constexpr const char* kData = "/data";  // kept in IndexedDB
constexpr const char* kProbeFile = "/tmp/clock-probe.txt";

EM_JS(void, PagePersist, (), { Module.tfStorage.persist(); });
EM_JS(int, PageStorageKept, (), { return Module.tfStorage.kept() ? 1 : 0; });
EM_JS(void, PageStorageWhy, (char* out, int size),
      { stringToUTF8(Module.tfStorage.why() || "", out, size); });
EM_JS(void, PageShowError, (const char* text), { Module.tfPage.error(UTF8ToString(text)); });
EM_JS(void, PageReady, (), { Module.tfPage.ready(); });
EM_JS(int, PageWidth, (), { return Module.tfPage.width(); });
EM_JS(void, PageEditText, (double x, double y, double w, double h, const char* text, int secret),
      { Module.tfPage.editText(x, y, w, h, UTF8ToString(text), secret != 0); });
EM_JS(void, PageEndText, (), { Module.tfPage.endText(); });
EM_JS(int, PageHeight, (), { return Module.tfPage.height(); });

struct Options {
  int scene = 0;
  bool autoplay = false;
  bool offline = false;
  bool probe = false;  // the clock probe plays the song of --scene
  std::string cloud;   // the page's origin
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--scene" && i + 1 < argc) {
      char* end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      if (end && *end == '\0' && n >= 0 && n <= 100000) o.scene = static_cast<int>(n);
    } else if (a == "--autoplay") {
      o.autoplay = true;
    } else if (a == "--offline") {
      o.offline = true;
    } else if (a == "--clock-probe") {
      o.probe = true;
    } else if (a == "--cloud" && i + 1 < argc) {
      o.cloud = argv[++i];
    }
  }
  return o;
}

// Everything the running game holds; made once and never destroyed (the page ends it).
struct WebGame {
  Options options;
  tf::GameTime time;
  tf::TimerQueue timers{time};
  tf::MainThreadQueue posted;
  tf::PlatformLog log;
  std::unique_ptr<tf::WebLocalStore> store;
  std::unique_ptr<tf::MemoryLocalStore> unsavedStore;  // when the record cannot be used
  tf::LocalStore* activeStore = nullptr;
  std::unique_ptr<tf::DeviceServices> device;
  std::unique_ptr<tf::AudioDevice> audio;
  std::unique_ptr<tf::HouseAdService> houseAds;
  tf::OfflineAuthService offlineAuth{timers};
  tf::OfflineCloudDatabase offlineDatabase{timers};
  std::unique_ptr<tf::CloudServices> cloud;
  tf::ComponentRegistry registry;
  std::unique_ptr<tf::SdlWindow> window;
  std::unique_ptr<tf::SdlDraw2D> draw;
  std::unique_ptr<tf::SceneRenderer> renderer;
  std::unique_ptr<tf::Engine> engine;
  std::unique_ptr<tf::PlayerSettingsFile> settings;
  tf::KeyboardPlay keyboard;
  tf::NoticeOverlay notice;
  tf::TouchTracker tracker;
  tf::AutoPlayer autoplay;
  std::optional<tf::ClockProbe> probe;
  std::unique_ptr<tf::sim::ScriptRunner> checks;  // the page's test hooks
  double last = -1;
  double sinceSync = 0;
  std::string answer;  // the last hook's answer, kept until the next call
  // The input field that the page's own text box edits (phones' keyboards type into it); only
  // compared with the focused field, never followed.
  const tf::InputField* editing = nullptr;
};

WebGame* gGame = nullptr;

double NowSeconds() {
  return emscripten_get_now() / 1000.0;
}

// A scene that cannot be loaded (a damaged song file) is said on the page; the home scene is
// loaded again so that the game stays usable.
void RecoverFromSceneError(WebGame& g, const std::string& what) {
  g.log.Error(what);
  PageShowError(("This song could not be opened: " + what).c_str());
  try {
    g.engine->LoadSceneNow(0);
  } catch (const std::exception& e) {
    PageShowError((std::string("The game could not go on: ") + e.what()).c_str());
    emscripten_cancel_main_loop();
  }
}

// The clock probe's file goes to the console when the song ends, a line each, between markers
// that the page's measuring script looks for.
void FinishProbe(WebGame& g, double now) {
  g.probe->AfterFrame(*g.engine, now, NowSeconds);
  if (!g.probe->Finished()) return;
  std::string summary;
  g.probe->Write(summary);
  std::cout << "clock probe: " << summary << "\n--- clock probe begin\n";
  std::ifstream in(kProbeFile);
  for (std::string line; std::getline(in, line);) std::cout << line << "\n";
  std::cout << "--- clock probe end" << std::endl;
  g.probe.reset();
}

// Phones show their keyboard only for a text box of the page: while a field of the game has the
// focus, the page puts one over it and the game takes what is typed there.
void FollowTextFocus(WebGame& g) {
  tf::InputField* f = g.engine->Events().Focused();
  if (f && !f->focused) f = nullptr;
  if (f == g.editing) return;
  g.editing = f;
  if (!f) {
    PageEndText();
    return;
  }
  tf::Rect r = g.window->WindowRectOf(tf::ScreenRectOf(*f->gameObject, g.engine->ScreenSize()));
  PageEditText(r.x, r.y, r.w, r.h, f->text.c_str(), f->contentType == "password" ? 1 : 0);
}

void Frame() {
  WebGame& g = *gGame;
  double now = NowSeconds();
  double elapsed = g.last < 0 ? 1.0 / 60 : now - g.last;
  g.last = now;
  try {
    g.window->PumpEvents(*g.engine, g.tracker);
    std::vector<tf::Touch> touches = g.tracker.Collect();
    auto keys = g.keyboard.Collect(*g.engine);
    touches.insert(touches.end(), keys.begin(), keys.end());
    double dt = g.engine->Clock().FrameSeconds(elapsed, now, g.time.TimeScale());
    auto played =
        g.probe ? g.probe->BeforeFrame(*g.engine, now, dt) : g.autoplay.Collect(*g.engine, dt);
    touches.insert(touches.end(), played.begin(), played.end());
    g.engine->Frame(dt, std::move(touches));
    if (g.probe) FinishProbe(g, now);
    g.window->Present();
    FollowTextFocus(g);
  } catch (const tf::SceneError& e) {
    RecoverFromSceneError(g, e.what());
  }
  // The page's files other than the record (settings, session, device id) reach IndexedDB
  // within a few seconds; the record itself is copied at each save.
  g.sinceSync += elapsed;
  if (g.sinceSync > 5) {
    g.sinceSync = 0;
    PagePersist();
  }
}

void Start(WebGame& g) {
  const Options& o = g.options;
  std::error_code ec;
  fs::create_directories(kData, ec);
  const bool kept = PageStorageKept() != 0;
  const std::string storePath = std::string(kData) + "/progress.json";
  try {
    g.store = std::make_unique<tf::WebLocalStore>(storePath, [] { PagePersist(); });
    g.activeStore = g.store.get();
  } catch (const tf::StoreError& e) {
    // The record is kept as it is; this visit plays on values in memory.
    g.log.Error(std::string("store: ") + e.what());
    g.unsavedStore = std::make_unique<tf::MemoryLocalStore>();
    g.activeStore = g.unsavedStore.get();
    g.notice.Show("Progress not loaded",
                  "The progress saved in this browser cannot be read, so it is kept as it is. "
                  "You can play, but this visit's progress will not be saved.");
  }
  if (!kept && g.store) {
    char why[256] = {0};
    PageStorageWhy(why, sizeof why);
    g.log.Error(std::string("store: the browser keeps no data for this page: ") + why);
    g.notice.Show("Progress not saved",
                  "This browser does not let the game keep data (private mode or blocked "
                  "storage). You can play, but your progress is lost when the page closes.");
  }

  g.device = std::make_unique<tf::DeviceServices>(kData, g.time);
  if (std::string why; !tf::LoadClipLengthIndex(kAssets, why)) g.log.Error("audio: " + why);
  if (tf::WebAudioDevice::Available()) {
    g.audio = std::make_unique<tf::WebAudioDevice>(kAssets, "assets");
  } else {
    g.log.Info("audio: this browser has no Web Audio; the game plays silently");
    g.audio = std::make_unique<tf::SilentAudioDevice>();
  }
  g.houseAds = std::make_unique<tf::HouseAdService>(g.timers, g.time,
                                                    [&g] { return g.device->ScreenSize(); });
  tf::AuthService* auth = &g.offlineAuth;
  tf::CloudDatabase* database = &g.offlineDatabase;
  tf::AdService* ads = g.houseAds.get();
  tf::Overlay* adOverlay = &g.houseAds->AdOverlay();
  if (!o.offline && !o.cloud.empty()) {
    tf::CloudServices::Context context{
        &g.posted, &g.timers, &g.time, kData, g.device->DeviceUniqueIdentifier(), [&g] {
          return g.device->ScreenSize();
        }};
    g.cloud = std::make_unique<tf::CloudServices>(context, o.cloud);
    auth = &g.cloud->Auth();
    database = &g.cloud->Database();
    ads = &g.cloud->Ads();
    adOverlay = &g.cloud->Ads().AdOverlay();
    g.log.Info("cloud: " + o.cloud);
  }
  tf::RegisterGameComponents(g.registry);

  tf::SdlWindowOptions windowOptions;
  windowOptions.width = PageWidth();
  windowOptions.height = PageHeight();
  // The game's screen keeps the window's 1:2 on every page, centred: the tiles stand in world
  // units that only the play field is fitted around, so a screen of another shape would put
  // the outer lanes' tiles beside their lanes.
  g.window = std::make_unique<tf::SdlWindow>(windowOptions);
  g.draw = std::make_unique<tf::SdlDraw2D>(g.window->Renderer(), kFonts, &g.log);
  g.renderer = std::make_unique<tf::SceneRenderer>(*g.draw);

  g.engine = std::make_unique<tf::Engine>(
      g.registry, kAssets,
      tf::EngineServices{&g.time, &g.timers, &g.posted, g.activeStore, g.device.get(), auth,
                         database, ads, g.audio.get(), &g.log});
  g.settings = std::make_unique<tf::PlayerSettingsFile>(
      std::string(kData) + "/settings.json", &g.log,
      [](const std::string& key) { return SDL_GetKeyFromName(key.c_str()) != SDLK_UNKNOWN; });
  g.settings->Load();
  g.engine->UseSettingsFile(g.settings.get());
  g.keyboard.SetLaneKeys(g.settings->Get().laneKeys);
  g.window->SetKeyboard(&g.keyboard);
  g.engine->SetRenderer([&g](tf::Scene& scene) { g.renderer->Render(scene); });
  g.engine->AddOverlay(adOverlay);
  g.engine->AddOverlay(&g.notice);
  g.activeStore->OnSaveFailure([&g](const std::string& why) {
    g.log.Error("store: " + why);
    g.notice.Show("Progress not saved",
                  "Your progress could not be saved in this browser. The game goes on and "
                  "tries again at the next save.");
  });
  g.window->UpdateScreenSize(*g.engine);
  g.engine->Clock().SetRealClock(NowSeconds);
  g.autoplay.SetOn(o.autoplay && !o.probe);
  if (o.probe) g.probe.emplace(tf::ClockProbe::Options{kProbeFile});
  g.checks = std::make_unique<tf::sim::ScriptRunner>(tf::sim::ScriptRunner::Host{
      g.engine.get(), g.activeStore, g.device.get(), nullptr, [](double, std::vector<tf::Touch>) {
        throw std::runtime_error("the page's checks cannot run frames");
      }});

  g.engine->LoadBuildList();
  try {
    g.engine->LoadSceneNow(o.scene);
  } catch (const tf::SceneError& e) {
    if (o.scene == 0) throw;
    RecoverFromSceneError(g, e.what());
  }
}

}  // namespace

// The page's hooks: its tests read the game through them, as the scenario runner does.
extern "C" {

// One line of JSON on the scene, the widgets, audio and the record (the runner's `dump`), for
// the object NAME or all of them.
EMSCRIPTEN_KEEPALIVE const char* TilefallDump(const char* name) {
  if (!gGame || !gGame->checks) return "{}";
  gGame->answer = gGame->checks->Dump(name ? name : "");
  return gGame->answer.c_str();
}

// Runs one line of the scenario language that needs no frames (`expect ...`); returns "" when
// it passes, else the failure.
EMSCRIPTEN_KEEPALIVE const char* TilefallCheck(const char* line) {
  if (!gGame || !gGame->checks) return "the game has not started";
  try {
    auto status = gGame->checks->RunLine(line ? line : "");
    gGame->answer = status == tf::sim::ScriptRunner::Passed ? "" : gGame->checks->LastMessage();
  } catch (const std::exception& e) {
    gGame->answer = e.what();
  }
  if (gGame->answer.empty()) return "";
  return gGame->answer.c_str();
}

// Where the object NAME is on the page, in CSS pixels: {"x","y","w","h","active","shown"}, or
// null when the scene has no such object.
EMSCRIPTEN_KEEPALIVE const char* TilefallFind(const char* name) {
  gGame->answer = "null";
  tf::Scene* scene = gGame && gGame->engine ? gGame->engine->ActiveScene() : nullptr;
  tf::GameObject* o = scene && name ? scene->FindAny(name) : nullptr;
  if (!o) return gGame->answer.c_str();
  tf::Rect game = tf::ScreenRectOf(*o, gGame->engine->ScreenSize());
  // A world object (a tile): its sprite's box through the main camera.
  if (!tf::CanvasOf(*o)) {
    if (const auto* camera = scene->FindObjectOfType<tf::Camera>()) {
      const auto* sprite = o->GetComponent<tf::SpriteRenderer>();
      tf::Vec2 size = sprite ? sprite->size : tf::Vec2{0, 0};
      tf::Vec3 scale = o->transform.LossyScale();
      float ppu = camera->PixelsPerUnit();
      float w = size.x * std::abs(scale.x) * ppu, h = size.y * std::abs(scale.y) * ppu;
      tf::Vec2 c = camera->WorldToScreenPoint(o->transform.TransformPoint(
          {sprite ? sprite->offset.x : 0, sprite ? sprite->offset.y : 0, 0}));
      game = {c.x - w / 2, c.y - h / 2, w, h};
    }
  }
  tf::Rect page = gGame->window->WindowRectOf(game);
  tf::Json j{{"x", page.x},
             {"y", page.y},
             {"w", page.w},
             {"h", page.h},
             {"active", o->ActiveInHierarchy()},
             {"shown", o->Shown()}};
  gGame->answer = j.dump();
  return gGame->answer.c_str();
}

// What the page's text box holds now, for the focused field; returns the text the field took
// (its character limit may cut it).
EMSCRIPTEN_KEEPALIVE const char* TilefallTextEdited(const char* text) {
  if (!gGame || !gGame->engine) return "";
  tf::InputField* f = gGame->engine->Events().Focused();
  if (!f || !f->focused || f != gGame->editing) return "";
  f->SetText(text ? text : "");
  gGame->answer = f->text;
  return gGame->answer.c_str();
}

// Whether the page point (CSS pixels) is on an input field of the scene: the page then gives its
// text box the focus within the touch's own handler, which phones require to show a keyboard.
EMSCRIPTEN_KEEPALIVE int TilefallFieldAt(double x, double y) {
  tf::Scene* scene = gGame && gGame->engine ? gGame->engine->ActiveScene() : nullptr;
  if (!scene) return 0;
  for (const auto& o : scene->Objects()) {
    if (!o->ActiveInHierarchy() || !o->Shown() || !o->GetComponent<tf::InputField>()) continue;
    tf::Rect r = gGame->window->WindowRectOf(tf::ScreenRectOf(*o, gGame->engine->ScreenSize()));
    if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) return 1;
  }
  return 0;
}

// The browser's storage answered the last copy of the data folder.
EMSCRIPTEN_KEEPALIVE void TilefallPersisted(int ok, const char* why) {
  if (gGame && gGame->store) gGame->store->Persisted(ok != 0, why ? why : "");
}

// The page is being hidden or closed: save now (the browser may not come back).
EMSCRIPTEN_KEEPALIVE void TilefallSuspend() {
  if (!gGame || !gGame->activeStore) return;
  gGame->activeStore->Save();
  PagePersist();
}

// The page changed size (rotation, a resized window).
EMSCRIPTEN_KEEPALIVE void TilefallResize(int width, int height) {
  if (!gGame || !gGame->window) return;
  SDL_SetWindowSize(gGame->window->Window(), width, height);
  gGame->window->UpdateScreenSize(*gGame->engine);
}
}

int main(int argc, char** argv) {
  gGame = new WebGame;
  gGame->options = Parse(argc, argv);
  try {
    Start(*gGame);
  } catch (const std::exception& e) {
    std::cerr << "tilefall: " << e.what() << "\n";
    PageShowError((std::string("The game could not start: ") + e.what()).c_str());
    return 1;
  }
  PageReady();
  // The browser's own frame rate (requestAnimationFrame); main returns, the game lives on.
  emscripten_set_main_loop(Frame, 0, false);
  return 0;
}
