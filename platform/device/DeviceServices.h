#pragma once
#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "platform/core/Math.h"

namespace tf {

class GameTime;

// A local date and time without a time zone, to the second.
using LocalDateTime = std::chrono::local_seconds;

// The device: a stable identifier, the screen, the local clock with its text form, random
// numbers.
class DeviceServices {
 public:
  // `dataDir` keeps the identifier (and the device secret later); empty keeps them in memory.
  DeviceServices(std::string dataDir, const GameTime& time);

  // Generated once per data folder and kept outside the store, so that deleting every key of
  // the store keeps it.
  const std::string& DeviceUniqueIdentifier();

  Vec2 ScreenSize() const { return screen_; }
  void SetScreenSize(Vec2 size) { screen_ = size; }

  // The local clock: the system's, or a set time that then runs on with the engine's real time.
  LocalDateTime Now() const;
  void SetClock(LocalDateTime now);

  // The platform's default date-and-time text ("12/23/2026 3:45:30 AM") and its parse.
  static std::string FormatDateTime(LocalDateTime t);
  static std::optional<LocalDateTime> ParseDateTime(const std::string& text);

  // A whole number with min <= n < maxExclusive.
  int RandomRange(int min, int maxExclusive);
  void Seed(unsigned seed) { random_.seed(seed); }

 private:
  std::string dataDir_;
  const GameTime& time_;
  std::string id_;
  Vec2 screen_{1080, 2160};
  std::optional<LocalDateTime> clockBase_;
  double clockBaseRealMs_ = 0;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace tf
