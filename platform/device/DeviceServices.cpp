/*
 * Supplies device facts to the game: an identifier kept in a file, a clock that can be set, date
 * text and random numbers. The identifier is read or created on first use and then served from
 * memory. The clock follows the system until it is set, after which it advances with GameTime's
 * real time.
 */
#include "platform/device/DeviceServices.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/time/GameTime.h"

namespace tf {

DeviceServices::DeviceServices(std::string dataDir, const GameTime& time)
    : dataDir_(std::move(dataDir)), time_(time) {}

const std::string& DeviceServices::DeviceUniqueIdentifier() {
  if (!id_.empty()) return id_;
  std::filesystem::path file;
  if (!dataDir_.empty()) {
    file = std::filesystem::path(dataDir_) / "device-id";
    std::ifstream in(file);
    std::string line;
    // Only a first line of exactly 32 characters is accepted; anything else leads to a new
    // identifier that overwrites the file.
    if (in && std::getline(in, line) && line.size() == 32) return id_ = line;
  }
  std::random_device rd;
  char buf[33];
  // Four 32-bit values of 8 hex digits make the 32 characters. Each write's terminator is
  // overwritten by the next, and the last one lands in buf[32].
  for (int i = 0; i < 4; ++i) std::snprintf(buf + i * 8, 9, "%08x", rd());
  id_ = buf;
  if (!file.empty()) {
    std::filesystem::create_directories(dataDir_);
    std::ofstream out(file);
    out << id_ << "\n";
    out.close();
    ::chmod(file.c_str(), 0600);
  }
  return id_;
}

LocalDateTime DeviceServices::Now() const {
  if (clockBase_) {
    // Part seconds are cut off: 2999 ms after SetClock the clock shows 2 seconds more.
    auto elapsed = std::chrono::seconds(
        static_cast<long long>((time_.RealTimeMs() - clockBaseRealMs_) / 1000.0));
    return *clockBase_ + elapsed;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  using namespace std::chrono;
  auto day = local_days(year(local.tm_year + 1900) / (local.tm_mon + 1) / local.tm_mday);
  return day + hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec);
}

void DeviceServices::SetClock(LocalDateTime now) {
  clockBase_ = now;
  clockBaseRealMs_ = time_.RealTimeMs();
}

std::string DeviceServices::FormatDateTime(LocalDateTime t) {
  using namespace std::chrono;
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss hms(t - day);
  int h = static_cast<int>(hms.hours().count());
  // Hours 0 and 12 both show as 12, and 15 shows as 3.
  int h12 = h % 12 == 0 ? 12 : h % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u/%u/%d %d:%02d:%02d %s", unsigned(ymd.month()),
                unsigned(ymd.day()), int(ymd.year()), h12, int(hms.minutes().count()),
                int(hms.seconds().count()), h < 12 ? "AM" : "PM");
  return buf;
}

std::optional<LocalDateTime> DeviceServices::ParseDateTime(const std::string& text) {
  unsigned mo = 0, d = 0;
  int y = 0, h = 0, mi = 0, s = 0, used = 0;
  char ampm[3] = {};
  // %n is not counted among the 7 conversions. It records where reading stopped, so "AMx" is
  // refused: %2s takes "AM" and one character remains.
  if (std::sscanf(text.c_str(), "%u/%u/%d %d:%d:%d %2s%n", &mo, &d, &y, &h, &mi, &s, ampm,
                  &used) != 7 ||
      static_cast<size_t>(used) != text.size())
    return std::nullopt;
  std::string half = ampm;
  if ((half != "AM" && half != "PM") || h < 1 || h > 12 || mi < 0 || mi > 59 || s < 0 || s > 59)
    return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{year(y), month(mo), day(d)};
  if (!ymd.ok()) return std::nullopt;
  // 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15.
  int h24 = h % 12 + (half == "PM" ? 12 : 0);
  return local_days(ymd) + hours(h24) + minutes(mi) + seconds(s);
}

int DeviceServices::RandomRange(int min, int maxExclusive) {
  // An empty range returns `min`; the distribution requires its lower bound not to exceed its
  // upper one.
  if (maxExclusive <= min) return min;
  return std::uniform_int_distribution<int>(min, maxExclusive - 1)(random_);
}

}  // namespace tf
