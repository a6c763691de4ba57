// tilefall-sim: the headless scenario runner. Same engine and scenes as the game, scripted
// input, simulated time (every frame advances both clocks by its DT), fake services. With
// --cloud (builds with the cloud) the real clients run against tilefall-cloud instead, and the
// frames are paced in wall time, so that the real-time clock is the wall clock.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "Scripts/GameComponents.h"
#include "platform/device/DeviceServices.h"
#include "platform/device/ProgramFolders.h"
#include "platform/engine/Engine.h"
#include "platform/headless/SilentAudioDevice.h"
#include "platform/log/PlatformLog.h"
#include "platform/store/LocalStore.h"
#include "sim/ScriptRunner.h"
#include "sim/fakes/FakeServices.h"
#ifdef TILEFALL_HAS_CLOUD
#include "app/embedded/EmbeddedCloud.h"
#include "sim/cloud/CloudScriptCommands.h"
#endif

namespace {
// Help and option errors both print here, on standard output; the caller picks the exit status, 0
// for help and 2 for a bad command line.
void Usage() {
  std::cout
      << "usage: tilefall-sim [--data-dir DIR] [--assets DIR] [--quiet] SCRIPT\n"
         "  SCRIPT  a scenario file, or - for standard input\n"
#ifdef TILEFALL_HAS_CLOUD
         "  --cloud embedded|URL  the real services: tilefall-cloud in-process (needs\n"
         "          --data-dir; it keeps DIR/cloud) or the one at URL; frames then take\n"
         "          their time in wall time\n"
         "  --cloud-dir DIR  the in-process service keeps DIR instead (shared by runs with\n"
         "          other data folders)\n"
#endif
         "Exit status: 0 every expectation held, 1 one failed, 2 malformed script or scene.\n";
}
}  // namespace

int main(int argc, char** argv) {
  std::string dataDir, assets = tf::DefaultAssetsFolder(), script;
  bool quiet = false;
  std::string cloudUrl, cloudDir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that takes a value matches only when another argument follows. A trailing
    // `--data-dir` therefore falls through the whole chain and, as it starts with '-', is reported
    // as unknown.
    if (a == "--data-dir" && i + 1 < argc)
      dataDir = argv[++i];
    else if (a == "--assets" && i + 1 < argc)
      assets = argv[++i];
    else if (a == "--quiet")
      quiet = true;
#ifdef TILEFALL_HAS_CLOUD
    else if (a == "--cloud" && i + 1 < argc)
      cloudUrl = argv[++i];
    else if (a == "--cloud-dir" && i + 1 < argc)
      cloudDir = argv[++i];
#endif
    else if (a == "--help" || a == "-h")
      return Usage(), 0;
    else if (a == "--version")
      return std::cout << "tilefall-sim " TILEFALL_VERSION "\n", 0;
    else if (script.empty() && (a == "-" || a[0] != '-'))
      script = a;
    else {
      // A second script name lands here too, because the branch above accepts one only while
      // `script` is empty.
      std::cerr << "tilefall-sim: unknown option " << a << "\n";
      Usage();
      return 2;
    }
  }
  if (script.empty()) {
    Usage();
    return 2;
  }
  // Checked before anything is opened: with an empty data folder the default service folder below
  // would become "/cloud", at the root of the file system.
  if (cloudUrl == "embedded" && dataDir.empty()) {
    std::cerr << "tilefall-sim: --cloud embedded needs --data-dir\n";
    return 2;
  }

  // Locals are destroyed in reverse order. The engine, the services and the runner's host are
  // given pointers or references to these objects, so they have to be declared before them.
  tf::GameTime time;
  tf::TimerQueue timers(time);
  tf::MainThreadQueue posted;
  tf::PlatformLog log;
  log.SetEcho(!quiet);
  tf::DeviceServices device(dataDir, time);
  // The seed is a constant, the same on every run.
  device.Seed(1);
  std::unique_ptr<tf::LocalStore> store;
  try {
    if (dataDir.empty()) {
      store = std::make_unique<tf::MemoryLocalStore>();
    } else {
      // SQLite creates a missing database file but not its folder, so the folder has to exist
      // first.
      std::filesystem::create_directories(dataDir);
      store = std::make_unique<tf::SqliteLocalStore>(dataDir + "/store.db");
    }
  } catch (const tf::StoreError& e) {
    std::cerr << "tilefall-sim: " << e.what() << "; the file is kept for recovery\n";
    return 2;
  }
  // As in the window: the run goes on with the values in memory, the next save tries again.
  store->OnSaveFailure([&log](const std::string& why) { log.Error("store: " + why); });
  tf::sim::FakeServices fakes(timers, device.DeviceUniqueIdentifier());
  tf::AuthService* auth = &fakes.auth;
  tf::CloudDatabase* database = &fakes.database;
  tf::AdService* ads = &fakes.ads;
  tf::sim::FakeServices* scriptFakes = &fakes;
#ifdef TILEFALL_HAS_CLOUD
  // Declared ahead of the engine, which receives pointers to its services and must be gone before
  // they are.
  std::unique_ptr<tf::CloudServices> cloud;
  if (!cloudUrl.empty()) {
    tf::CloudServices::Context context{
        &posted, &timers, &time, dataDir, device.DeviceUniqueIdentifier(), [&device] {
          return device.ScreenSize();
        }};
    try {
      cloud = tf::OpenCloudServices(context, cloudUrl,
                                    cloudDir.empty() ? dataDir + "/cloud" : cloudDir, assets);
    } catch (const std::exception& e) {
      // There is no fallback to the fakes, unlike the window's fallback to offline play: a script
      // meant for the real service would otherwise report a result obtained without it.
      std::cerr << "tilefall-sim: the cloud service did not start: " << e.what() << "\n";
      return 2;
    }
    auth = &cloud->Auth();
    database = &cloud->Database();
    ads = &cloud->Ads();
    scriptFakes = nullptr;  // the `service` controls need the fakes
  }
#endif
  tf::SilentAudioDevice audio;
  tf::ComponentRegistry registry;
  tf::RegisterGameComponents(registry);
  tf::Engine engine(
      registry, assets,
      {&time, &timers, &posted, store.get(), &device, auth, database, ads, &audio, &log});
#ifdef TILEFALL_HAS_CLOUD
  if (cloud) engine.AddOverlay(&cloud->Ads().AdOverlay());
#endif
  // Only the build list is loaded here, no scene: the script picks its own.
  try {
    engine.LoadBuildList();
  } catch (const tf::SceneError& e) {
    std::cerr << "tilefall-sim: " << e.what() << "\n";
    return 2;
  }

  tf::sim::ScriptRunner::Host host{&engine, store.get(), &device, scriptFakes,
                                   [&engine](double dt, std::vector<tf::Touch> touches) {
                                     engine.Frame(dt, std::move(touches));
                                   }};
  std::unique_ptr<tf::sim::ScriptRunner> runner;
#ifdef TILEFALL_HAS_CLOUD
  // `host` is moved into one runner only: the plain runner below is made just when this one was
  // not.
  if (cloud) runner = tf::MakeCloudScriptRunner(std::move(host), *cloud, log);
#endif
  if (!runner) runner = std::make_unique<tf::sim::ScriptRunner>(std::move(host));
  tf::sim::ScriptRunner::Status status;
  if (script == "-") {
    // The last argument is the script's folder: "cases/a.txt" gives "cases", while standard input
    // has none and passes an empty string.
    status = runner->Run(std::cin, "stdin", "");
  } else {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "tilefall-sim: cannot read " << script << "\n";
      return 2;
    }
    status = runner->Run(in, script, std::filesystem::path(script).parent_path().string());
  }
  if (!store->Save()) {
    std::cerr << "tilefall-sim: the store could not be saved: " << store->LastSaveError() << "\n";
    // Only a pass is turned into 2 by a failed save; a script that already failed keeps its own
    // status.
    if (status == tf::sim::ScriptRunner::Passed) status = tf::sim::ScriptRunner::Malformed;
  }
  // The status converts to the process exit code, so the enum's values must stay in step with the
  // numbers in the usage text.
  return status;
}
