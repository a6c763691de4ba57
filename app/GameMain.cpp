// tilefall: the game in an SDL2 window, with OpenAL sound, and the account service, the cloud
// database and the house advertisements of tilefall-cloud (embedded on 127.0.0.1, or a shared
// one with --cloud URL), or with --offline (or a build without the cloud) the offline stand-ins
// and local house advertisements.
//
// One frame of the main loop: SDL events -> touches (SdlWindow), then Engine::Frame, which runs
// input -> widget clicks -> Update of every active component -> physics contact starts -> due
// scheduled calls and routines -> due real-time timers and service completions -> render
// (SceneRenderer into SdlDraw2D) -> destructions -> pending scene load; then the frame is
// presented. While the song's music plays, frame times come from the song clock, which keeps
// the tiles on the music that is heard; otherwise they are real (at most 0.1 s).
#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Scripts/AutoPlay/AutoPlayer.h"
#include "Scripts/GameComponents.h"
#include "app/ClockProbe.h"
#include "platform/ads/HouseAdService.h"
#include "platform/device/DeviceServices.h"
#include "platform/device/ProgramFolders.h"
#include "platform/engine/Engine.h"
#include "platform/engine/KeyboardPlay.h"
#include "platform/engine/NoticeOverlay.h"
#include "platform/headless/SilentAudioDevice.h"
#include "platform/log/PlatformLog.h"
#include "platform/offline/OfflineAuthService.h"
#include "platform/offline/OfflineCloudDatabase.h"
#include "platform/openal/OpenAlAudioDevice.h"
#include "platform/render/SceneRenderer.h"
#include "platform/sdl/SdlDraw2D.h"
#include "platform/sdl/SdlWindow.h"
#include "platform/settings/PlayerSettings.h"
#include "platform/store/LocalStore.h"
#include "sim/ScriptRunner.h"
#ifdef TILEFALL_HAS_CLOUD
#include "app/embedded/EmbeddedCloud.h"
#include "sim/cloud/CloudScriptCommands.h"
#endif

namespace fs = std::filesystem;

namespace {

// A signal handler may do very little, so it only sets this flag; both the normal loop and the
// script's frame callback test it at the start of a frame.
volatile std::sig_atomic_t gStopRequested = 0;
void OnStopSignal(int) {
  gStopRequested = 1;
}

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr double kFrameBudgetSeconds = 1.0 / 60;

void Usage(std::ostream& out) {
  out << "usage: tilefall [options]\n"
         "  --data-dir DIR     saved progress and the device identifier (default\n"
         "                     $XDG_DATA_HOME/tilefall or ~/.local/share/tilefall)\n"
         "  --assets DIR       the game's assets (scenes, songs, sounds)\n"
         "  --width W          window width in screen points (default 540)\n"
         "  --height H         window height in screen points (default 1080)\n"
         "  --scene N          the scene to start with, by build index (default 0, home)\n"
         "  --script FILE      drive the window with a scenario script (the language of\n"
         "                     tilefall-sim, with its cloud commands and frames paced in\n"
         "                     wall time on a cloud service); the exit status is the script's\n"
         "  --frames N         quit after N frames\n"
         "  --screenshot FILE  save the last frame as a PNG (after --frames N, or at the end\n"
         "                     of the script)\n"
         "  --hidden           do not show the window (tests)\n"
         "  --autoplay         a perfect player plays every song scene (a demo: its results\n"
         "                     are neither saved nor uploaded); with --scene N it plays song N\n"
         "  --clock-probe FILE play the song scene of --scene by itself and write, per tile,\n"
         "                     the music's position when the tile reached the judgement line\n"
         "  --probe-pause-at S with --clock-probe: pause S seconds into the song, resume 1 s "
         "later\n"
         "  --probe-miss-at S  with --clock-probe: let a tile through S seconds into the song,\n"
         "                     then continue for diamonds\n"
         "  --debug-stall-at S sleep 300 ms once, S seconds into the song (tests the clock)\n"
#ifdef TILEFALL_HAS_CLOUD
         "  --cloud URL        use the tilefall-cloud service at URL (http:// or https://);\n"
         "                     without it the game runs one of its own on 127.0.0.1 that\n"
         "                     keeps its data in DATA-DIR/cloud\n"
         "  --cloud-dir DIR    keep the game's own service in DIR instead: games with other\n"
         "                     data folders (other devices) given the same DIR share its\n"
         "                     accounts and progress, also while they run side by side\n"
         "  --offline          no cloud service: accounts and uploads fail as without a\n"
         "                     network, advertisements are local\n"
#endif
         "  --help             this text\n"
         "  --version          the game's version\n"
         "Exit status: 0 normal end, 1 an error (damaged store, no window, bad scene or a\n"
         "failed script expectation), 2 bad options or a malformed script.\n";
}

struct Options {
  std::string dataDir;
  std::string assets = tf::DefaultAssetsFolder();
  int width = 540, height = 1080;
  int scene = 0;
  bool sceneGiven = false;
  std::string script;
  std::string screenshot;
  long frames = -1;
  bool hidden = false;
  bool autoplay = false;
  std::string cloud;
  std::string cloudDir;
  bool offline = false;
  std::string clockProbe;
  double probePauseAt = -1, probeMissAt = -1, stallAt = -1;
};

bool ParseSeconds(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || text.empty() || *end != '\0' || !(v >= 0) || v > 100000) return false;
  out = v;
  return true;
}

// Accepts a decimal number only if it fills the whole text: "540" passes, "12px" stops at 'p' and
// fails. errno is cleared first because strtol sets it on overflow but does not reset it on
// success. The empty text needs its own test, since strtol would leave end at the terminator and
// return 0. out is written only on success.
bool ParseWhole(const std::string& text, long min, long& out) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || text.empty() || *end != '\0' || v < min) return false;
  out = v;
  return true;
}

// Options, or the exit status when the program ends here.
std::optional<Options> Parse(int argc, char** argv, int& exitStatus) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        std::cerr << "tilefall: " << a << " needs " << what << "\n";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    auto number = [&](long min, long max, long& out) {
      auto v = value("a number");
      if (!v) return false;
      if (!ParseWhole(*v, min, out) || out > max) {
        std::cerr << "tilefall: " << a << " takes a whole number from " << min << " to " << max
                  << ", not " << *v << "\n";
        return false;
      }
      return true;
    };
    long n = 0;
    bool ok = true;
    if (a == "--help" || a == "-h") {
      Usage(std::cout);
      exitStatus = 0;
      return std::nullopt;
    } else if (a == "--version") {
      std::cout << "tilefall " TILEFALL_VERSION "\n";
      exitStatus = 0;
      return std::nullopt;
    } else if (a == "--data-dir") {
      auto v = value("a folder");
      if ((ok = v.has_value())) o.dataDir = *v;
    } else if (a == "--assets") {
      auto v = value("a folder");
      if ((ok = v.has_value())) o.assets = *v;
    } else if (a == "--width") {
      if ((ok = number(120, 16384, n))) o.width = static_cast<int>(n);
    } else if (a == "--height") {
      if ((ok = number(120, 16384, n))) o.height = static_cast<int>(n);
    } else if (a == "--scene") {
      if ((ok = number(0, 100000, n))) {
        o.scene = static_cast<int>(n);
        o.sceneGiven = true;
      }
    } else if (a == "--script") {
      auto v = value("a file");
      if ((ok = v.has_value())) o.script = *v;
    } else if (a == "--screenshot") {
      auto v = value("a file");
      if ((ok = v.has_value())) o.screenshot = *v;
    } else if (a == "--frames") {
      if ((ok = number(1, 100000000, n))) o.frames = n;
    } else if (a == "--hidden") {
      o.hidden = true;
    } else if (a == "--autoplay") {
      o.autoplay = true;
    } else if (a == "--clock-probe") {
      auto v = value("a file");
      if ((ok = v.has_value())) o.clockProbe = *v;
    } else if (a == "--probe-pause-at" || a == "--probe-miss-at" || a == "--debug-stall-at") {
      auto v = value("seconds");
      double s = 0;
      if ((ok = v.has_value() && ParseSeconds(*v, s))) {
        (a == "--probe-pause-at"  ? o.probePauseAt
         : a == "--probe-miss-at" ? o.probeMissAt
                                  : o.stallAt) = s;
      } else if (v) {
        std::cerr << "tilefall: " << a << " takes seconds from 0, not " << *v << "\n";
      }
#ifdef TILEFALL_HAS_CLOUD
    } else if (a == "--cloud") {
      auto v = value("a URL");
      if ((ok = v.has_value())) {
        o.cloud = *v;
        if (o.cloud.rfind("http://", 0) != 0 && o.cloud.rfind("https://", 0) != 0) {
          std::cerr << "tilefall: --cloud takes an http:// or https:// URL, not " << o.cloud
                    << "\n";
          ok = false;
        }
      }
    } else if (a == "--cloud-dir") {
      auto v = value("a folder");
      if ((ok = v.has_value())) o.cloudDir = *v;
    } else if (a == "--offline") {
      o.offline = true;
#endif
    } else {
      std::cerr << "tilefall: unknown option " << a << "\n";
      ok = false;
    }
    if (!ok) {
      Usage(std::cerr);
      exitStatus = kExitUsage;
      return std::nullopt;
    }
  }
  if (!o.screenshot.empty() && o.frames < 0 && o.script.empty()) {
    std::cerr << "tilefall: --screenshot needs --frames N (or --script FILE)\n";
    exitStatus = kExitUsage;
    return std::nullopt;
  }
  if (o.autoplay && !o.clockProbe.empty()) {
    std::cerr << "tilefall: --autoplay and --clock-probe exclude each other (the probe plays)\n";
    exitStatus = kExitUsage;
    return std::nullopt;
  }
#ifdef TILEFALL_HAS_CLOUD
  if (o.offline && !o.cloud.empty()) {
    std::cerr << "tilefall: --offline and --cloud exclude each other\n";
    exitStatus = kExitUsage;
    return std::nullopt;
  }
  if (!o.cloudDir.empty() && (o.offline || !o.cloud.empty())) {
    std::cerr << "tilefall: --cloud-dir is for the game's own service, not with --cloud or "
                 "--offline\n";
    exitStatus = kExitUsage;
    return std::nullopt;
  }
#endif
  return o;
}

// XDG_DATA_HOME=/x gives /x/tilefall, otherwise HOME=/home/u gives /home/u/.local/share/tilefall.
// A relative HOME is passed over as well, and the empty result makes main stop with an error
// instead of writing to the working directory.
std::string DefaultDataDir() {
  // XDG: a relative XDG_DATA_HOME is to be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return (fs::path(xdg) / "tilefall").string();
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return (fs::path(home) / ".local" / "share" / "tilefall").string();
  return "";
}

// The data folder, made if missing and then readable by its owner only (it keeps the device
// identifier and the saved progress).
bool MakeDataDir(const std::string& dir, std::string& why) {
  std::error_code ec;
  fs::path p(dir);
  if (fs::exists(p, ec)) {
    // An existing folder is taken as it is; its permissions are not changed.
    if (fs::is_directory(p, ec)) return true;
    why = dir + " exists and is not a folder";
    return false;
  }
  // A bare name such as "saves" has no parent path, and there is nothing to create above it.
  // Parents made here get the default permissions; only the last folder is narrowed.
  if (p.has_parent_path() && !p.parent_path().empty()) {
    fs::create_directories(p.parent_path(), ec);
    if (ec) {
      why = "cannot create " + p.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  // Creating it with 0700 leaves no moment at which others could enter. EEXIST is accepted because
  // another process may have made the folder meanwhile, or because a path ending in a slash was
  // already made by the step above; the chmod then sets 0700 in these cases too.
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  ::chmod(p.c_str(), 0700);
  return true;
}

// Returns the first folder that holds DejaVuSans.ttf, trying the one set at build time before the
// usual system folders. If none has it, the build-time folder is returned anyway, so the caller
// gets a path in any case.
std::string FontDir() {
  for (const char* dir : {TILEFALL_FONT_DIR, "/usr/share/fonts/truetype/dejavu",
                          "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF"}) {
    std::error_code ec;
    if (fs::exists(fs::path(dir) / "DejaVuSans.ttf", ec)) return dir;
  }
  return TILEFALL_FONT_DIR;
}

// The user closed the window, or a signal asked the program to end, while a script ran.
struct Interrupted {};

}  // namespace

int main(int argc, char** argv) {
  int exitStatus = 0;
  std::optional<Options> options = Parse(argc, argv, exitStatus);
  if (!options) return exitStatus;
  const Options& o = *options;

  std::string dataDir = o.dataDir.empty() ? DefaultDataDir() : o.dataDir;
  if (dataDir.empty()) {
    std::cerr << "tilefall: no data folder: set HOME or XDG_DATA_HOME, or give --data-dir\n";
    return kExitError;
  }
  if (std::string why; !MakeDataDir(dataDir, why)) {
    std::cerr << "tilefall: " << why << "\n";
    return kExitError;
  }

  // The store comes first: a damaged one ends the program before anything can write to it.
  const std::string storePath = (fs::path(dataDir) / "store.db").string();
  std::unique_ptr<tf::LocalStore> store;
  try {
    store = std::make_unique<tf::SqliteLocalStore>(storePath);
  } catch (const tf::StoreError& e) {
    std::cerr << "tilefall: the saved progress in " << storePath << " cannot be used (" << e.what()
              << ").\n"
              << "The file is kept as it is for recovery; move it elsewhere to start afresh.\n";
    return kExitError;
  }

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

  tf::GameTime time;
  tf::TimerQueue timers(time);
  tf::MainThreadQueue posted;
  tf::PlatformLog log;
  tf::DeviceServices device(dataDir, time);

  std::unique_ptr<tf::AudioDevice> audio;
  {
    std::string why;
    if (auto al = tf::OpenAlAudioDevice::Open(&why)) {
      log.Info("audio: " + al->DeviceName());
      audio = std::move(al);
    } else {
      log.Info("audio: " + why + "; the game plays silently");
      audio = std::make_unique<tf::SilentAudioDevice>();
    }
  }
  tf::HouseAdService houseAds(timers, time, [&device] { return device.ScreenSize(); });
  tf::OfflineAuthService offlineAuth(timers);
  tf::OfflineCloudDatabase offlineDatabase(timers);
  tf::AuthService* auth = &offlineAuth;
  tf::CloudDatabase* database = &offlineDatabase;
  tf::AdService* ads = &houseAds;
  tf::Overlay* adOverlay = &houseAds.AdOverlay();
#ifdef TILEFALL_HAS_CLOUD
  std::unique_ptr<tf::CloudServices> cloud;
  if (!o.offline) {
    tf::CloudServices::Context context{
        &posted, &timers, &time, dataDir, device.DeviceUniqueIdentifier(), [&device] {
          return device.ScreenSize();
        }};
    try {
      // The embedded service's mails stay in its outbox: the player gets their links here
      // (told on the main thread: the service sends mail from its own workers).
      const std::string cloudDir =
          o.cloudDir.empty() ? (fs::path(dataDir) / "cloud").string() : o.cloudDir;
      cloud = tf::OpenCloudServices(
          context, o.cloud.empty() ? "embedded" : o.cloud, cloudDir, o.assets,
          [&log, &posted](const std::string& link) {
            posted.Post([&log, link] { log.Info("cloud: verification mail sent: " + link); });
          });
      log.Info(o.cloud.empty() ? "cloud: embedded service at " + cloud->BaseUrl()
                               : "cloud: " + o.cloud);
    } catch (const std::exception& e) {
      log.Info(std::string("cloud: the embedded service did not start (") + e.what() +
               "); playing offline");
    }
    if (cloud) {
      auth = &cloud->Auth();
      database = &cloud->Database();
      ads = &cloud->Ads();
      adOverlay = &cloud->Ads().AdOverlay();
    }
  }
#endif
  tf::ComponentRegistry registry;
  tf::RegisterGameComponents(registry);

  tf::SdlWindowOptions windowOptions;
  windowOptions.width = o.width;
  windowOptions.height = o.height;
  windowOptions.hidden = o.hidden;
  std::unique_ptr<tf::SdlWindow> window;
  std::unique_ptr<tf::SdlDraw2D> draw;
  try {
    window = std::make_unique<tf::SdlWindow>(windowOptions);
    draw = std::make_unique<tf::SdlDraw2D>(window->Renderer(), FontDir(), &log);
  } catch (const std::runtime_error& e) {
    std::cerr << "tilefall: " << e.what() << "\n";
    return kExitError;
  }
  tf::SceneRenderer renderer(*draw);

  tf::Engine engine(
      registry, o.assets,
      {&time, &timers, &posted, store.get(), &device, auth, database, ads, audio.get(), &log});
  // The player's settings beside the store; a bad file is reported and left alone.
  tf::PlayerSettingsFile settings(
      (fs::path(dataDir) / "settings.json").string(), &log,
      [](const std::string& key) { return SDL_GetKeyFromName(key.c_str()) != SDLK_UNKNOWN; });
  settings.Load();
  engine.UseSettingsFile(&settings);
  tf::KeyboardPlay keyboard;
  keyboard.SetLaneKeys(settings.Get().laneKeys);
  window->SetKeyboard(&keyboard);
  engine.SetRenderer([&renderer](tf::Scene& scene) { renderer.Render(scene); });
  engine.AddOverlay(adOverlay);
  // A save that fails (a full disk, a file turned read-only) does not end the game: the values
  // stay in memory and the next save tries again. The player hears of it once.
  tf::NoticeOverlay saveNotice;
  engine.AddOverlay(&saveNotice);
  store->OnSaveFailure([&log, &saveNotice](const std::string& why) {
    log.Error("store: " + why);
    saveNotice.Show("Progress not saved",
                    "Your progress could not be saved on this device. The game goes on and "
                    "tries again at the next save.");
  });
  window->UpdateScreenSize(engine);

  auto saveScreenshot = [&]() {
    if (window->SaveScreenshot(o.screenshot)) return true;
    std::cerr << "tilefall: " << window->LastError() << "\n";
    return false;
  };

  int status = 0;
  try {
    engine.LoadBuildList();
    // A script chooses its scenes itself, as in tilefall-sim.
    if (o.script.empty() || o.sceneGiven) engine.LoadSceneNow(o.scene);

    if (!o.script.empty()) {
      std::ifstream in(o.script);
      if (!in) {
        std::cerr << "tilefall: cannot read " << o.script << "\n";
        return kExitUsage;
      }
      // Real services run here, so the script's `service` controls fail as malformed.
      tf::TouchTracker ignored;      // the script's touches, not the mouse's
      window->SetKeyboard(nullptr);  // and its keys
      tf::sim::ScriptRunner::Host host{&engine, store.get(), &device, nullptr,
                                       [&](double dt, std::vector<tf::Touch> touches) {
                                         if (gStopRequested || !window->PumpEvents(engine, ignored))
                                           throw Interrupted{};
                                         ignored.Collect();
                                         engine.Frame(dt, std::move(touches));
                                         window->Present();
                                       }};
      // On a cloud service the script has the cloud commands of tilefall-sim too, and its
      // frames pass in wall time.
      std::unique_ptr<tf::sim::ScriptRunner> runner;
#ifdef TILEFALL_HAS_CLOUD
      if (cloud) runner = tf::MakeCloudScriptRunner(std::move(host), *cloud, log);
#endif
      if (!runner) runner = std::make_unique<tf::sim::ScriptRunner>(std::move(host));
      runner->Autoplay().SetOn(o.autoplay);
      try {
        status = runner->Run(in, o.script, fs::path(o.script).parent_path().string());
      } catch (const Interrupted&) {
        std::cerr << "tilefall: stopped before the end of the script\n";
        status = kExitError;
      }
      if (!o.screenshot.empty() && status == 0) {
        if (tf::Scene* scene = engine.ActiveScene()) {
          renderer.Render(*scene);
          if (!saveScreenshot()) status = kExitError;
        } else {
          std::cerr << "tilefall: no screenshot: the script loaded no scene (use `scene N` "
                       "in the script or --scene N)\n";
          status = kExitError;
        }
      }
    } else {
      tf::TouchTracker tracker;
      using Clock = std::chrono::steady_clock;
      const Clock::time_point epoch = Clock::now();
      auto seconds = [&](Clock::time_point t) {
        return std::chrono::duration<double>(t - epoch).count();
      };
      std::optional<tf::ClockProbe> probe;
      if (!o.clockProbe.empty())
        probe.emplace(
            tf::ClockProbe::Options{o.clockProbe, o.probePauseAt, o.probeMissAt, o.stallAt});
      tf::AutoPlayer autoplay;
      autoplay.SetOn(o.autoplay);
      bool stalled = false;
      Clock::time_point last = epoch - std::chrono::microseconds(16667);
      long frames = 0;
      // The song clock times its readings of the music on this clock (that of its frames).
      engine.Clock().SetRealClock([&] { return seconds(Clock::now()); });
      while (!gStopRequested) {
        if (o.stallAt >= 0 && !stalled && engine.Clock().Scroll() >= o.stallAt) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          stalled = true;
        }
        Clock::time_point start = Clock::now();
        if (!window->PumpEvents(engine, tracker)) break;
        std::vector<tf::Touch> touches = tracker.Collect();
        auto keys = keyboard.Collect(engine);
        touches.insert(touches.end(), keys.begin(), keys.end());
        // The frame's time comes from the music while it plays (the tiles follow what is
        // heard), otherwise from the real clock with long frames cut short. The music is read
        // right after this moment: it is the frame's moment.
        Clock::time_point at = Clock::now();
        double dt = engine.Clock().FrameSeconds(std::chrono::duration<double>(at - last).count(),
                                                seconds(at), time.TimeScale());
        last = at;
        // The perfect player places its touches in this frame's interval, so it needs its length.
        auto played =
            probe ? probe->BeforeFrame(engine, seconds(at), dt) : autoplay.Collect(engine, dt);
        touches.insert(touches.end(), played.begin(), played.end());
        engine.Frame(dt, std::move(touches));
        if (probe) {
          probe->AfterFrame(engine, seconds(at), [&] { return seconds(Clock::now()); });
          if (probe->Finished()) {
            std::string summary;
            if (!probe->Write(summary)) status = kExitError;
            std::cout << "clock probe: " << summary << "\n";
            break;
          }
        }
        ++frames;
        if (o.frames > 0 && frames >= o.frames) {
          // Read back before presenting: afterwards the back buffer's content is undefined.
          if (!o.screenshot.empty() && !saveScreenshot()) status = kExitError;
          break;
        }
        window->Present();
        // Without vertical sync the loop would spin; a frame takes at least 1/60 s.
        double spent = std::chrono::duration<double>(Clock::now() - start).count();
        if (spent < kFrameBudgetSeconds - 0.001)
          std::this_thread::sleep_for(std::chrono::duration<double>(kFrameBudgetSeconds - spent));
      }
      // Stopped before the song's end (--frames, a closed window): what was measured so far.
      if (probe && !probe->Finished()) {
        std::string summary;
        if (!probe->Write(summary)) status = kExitError;
        std::cout << "clock probe (stopped before the end): " << summary << "\n";
      }
      engine.Clock().SetRealClock({});
    }
  } catch (const tf::SceneError& e) {
    std::cerr << "tilefall: " << e.what() << "\n";
    status = kExitError;
  }

  store->OnSaveFailure({});
  if (!store->Save()) {
    std::cerr << "tilefall: the progress could not be saved to " << storePath << ": "
              << store->LastSaveError() << "\n";
    status = kExitError;
  }
  return status;
}
