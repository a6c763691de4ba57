#pragma once
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Scripts/AutoPlay/AutoPlayer.h"
#include "platform/engine/KeyboardPlay.h"
#include "platform/input/InputSystem.h"

namespace tf {
class Engine;
class LocalStore;
class DeviceServices;
}  // namespace tf

namespace tf::sim {

struct FakeServices;

// Runs the scenario language line by line against an engine. The host decides what a frame is
// (the headless runner just steps the engine; the window also draws and presents it).
class ScriptRunner {
 public:
  struct Host {
    Engine* engine;
    LocalStore* store;
    DeviceServices* device;
    FakeServices* fakes;  // none when the real services run
    // Runs one frame of `dt` seconds with these touches.
    std::function<void(double dt, std::vector<Touch> touches)> frame;
  };
  enum Status { Passed = 0, Failed = 1, Malformed = 2 };

  explicit ScriptRunner(Host host);
  ~ScriptRunner();

  // Runs a whole script; prints failures to standard error. `scriptDir` resolves relative
  // scene files.
  Status Run(std::istream& script, const std::string& name, const std::string& scriptDir);
  // One line; returns false after a failure (the message is in LastMessage()).
  Status RunLine(const std::string& line);
  const std::string& LastMessage() const { return message_; }
  // A command of the host's own, e.g. for a real service: given the line's words, it returns
  // Passed, or Failed / Malformed with the reason in `message`.
  using Command =
      std::function<Status(const std::vector<std::string>& words, std::string& message)>;
  void AddCommand(const std::string& name, Command command) {
    commands_[name] = std::move(command);
  }
  // The perfect player of `autoplay on|off`, whose touches join every frame's.
  AutoPlayer& Autoplay() { return autoplay_; }
  // One line of JSON describing the scene, the time scale, the widgets, audio and store.
  std::string Dump(const std::string& name) const;

 private:
  struct Impl;
  Host host_;
  std::string scriptDir_;
  std::string message_;
  std::map<std::string, Command> commands_;
  TouchTracker touches_;
  KeyboardPlay keys_;
  AutoPlayer autoplay_;
  // `watch NAME`: whether NAME was shown late in the last frame, after its component work and
  // scheduled calls and before a scene load that the frame requested (so an object of a scene
  // that is being left can still be checked). Shared with the recorder the frame runs.
  std::shared_ptr<std::map<std::string, bool>> watched_ =
      std::make_shared<std::map<std::string, bool>>();
};

}  // namespace tf::sim
