// tilefall-sim: the headless scenario runner. Same engine and scenes as the game, scripted
// input, simulated time (every frame advances both clocks by its DT), fake services.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "Scripts/GameComponents.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/headless/SilentAudioDevice.h"
#include "platform/log/PlatformLog.h"
#include "platform/store/LocalStore.h"
#include "sim/ScriptRunner.h"
#include "sim/fakes/FakeServices.h"

namespace {
void Usage() {
  std::cout << "usage: tilefall-sim [--data-dir DIR] [--assets DIR] [--quiet] SCRIPT\n"
               "  SCRIPT  a scenario file, or - for standard input\n"
               "Exit status: 0 every expectation held, 1 one failed, 2 malformed script or scene.\n";
}
}  // namespace

int main(int argc, char** argv) {
  std::string dataDir, assets = TILEFALL_ASSETS_DIR, script;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) dataDir = argv[++i];
    else if (a == "--assets" && i + 1 < argc) assets = argv[++i];
    else if (a == "--quiet") quiet = true;
    else if (a == "--help" || a == "-h") return Usage(), 0;
    else if (script.empty() && (a == "-" || a[0] != '-')) script = a;
    else {
      std::cerr << "tilefall-sim: unknown option " << a << "\n";
      Usage();
      return 2;
    }
  }
  if (script.empty()) {
    Usage();
    return 2;
  }

  tf::GameTime time;
  tf::TimerQueue timers(time);
  tf::MainThreadQueue posted;
  tf::PlatformLog log;
  log.SetEcho(!quiet);
  tf::DeviceServices device(dataDir, time);
  device.Seed(1);
  std::unique_ptr<tf::LocalStore> store;
  try {
    if (dataDir.empty()) {
      store = std::make_unique<tf::MemoryLocalStore>();
    } else {
      std::filesystem::create_directories(dataDir);
      store = std::make_unique<tf::SqliteLocalStore>(dataDir + "/store.db");
    }
  } catch (const tf::StoreError& e) {
    std::cerr << "tilefall-sim: " << e.what() << "; the file is kept for recovery\n";
    return 2;
  }
  tf::sim::FakeServices fakes(timers, device.DeviceUniqueIdentifier());
  tf::SilentAudioDevice audio;
  tf::ComponentRegistry registry;
  tf::RegisterGameComponents(registry);
  tf::Engine engine(registry, assets,
                    {&time, &timers, &posted, store.get(), &device, &fakes.auth, &fakes.database,
                     &fakes.ads, &audio, &log});
  try {
    engine.LoadBuildList();
  } catch (const tf::SceneError& e) {
    std::cerr << "tilefall-sim: " << e.what() << "\n";
    return 2;
  }

  tf::sim::ScriptRunner runner({&engine, store.get(), &device, &fakes,
                                [&](double dt, std::vector<tf::Touch> t) {
                                  engine.Frame(dt, std::move(t));
                                }});
  tf::sim::ScriptRunner::Status status;
  if (script == "-") {
    status = runner.Run(std::cin, "stdin", "");
  } else {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "tilefall-sim: cannot read " << script << "\n";
      return 2;
    }
    status = runner.Run(in, script, std::filesystem::path(script).parent_path().string());
  }
  store->Save();
  return status;
}
