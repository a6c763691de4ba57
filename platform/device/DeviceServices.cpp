/*
 * Supplies a lasting device id, a local clock that can be set, the text form of dates, and random
 * numbers. The id is read from the data folder or made on first use, then kept in memory. Once the
 * clock is set, it advances with GameTime instead of following the system. Formatting and parsing
 * depend on no state and mirror each other.
 */
#include "platform/device/DeviceServices.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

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
    // Only a first line of exactly 32 characters is accepted; anything else leads to a new id,
    // which replaces the file.
    if (in && std::getline(in, line) && line.size() == 32) return id_ = line;
  }
  std::random_device rd;
  char buf[33];
  // Four numbers of 8 hex digits make 32 characters. Each call also writes a terminator, which the
  // next one overwrites; the last fills the 33rd byte.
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
    // Cut to whole seconds: 2500 ms after SetClock the clock has moved on by 2 seconds.
    auto elapsed = std::chrono::seconds(
        static_cast<long long>((time_.RealTimeMs() - clockBaseRealMs_) / 1000.0));
    return *clockBase_ + elapsed;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  using namespace std::chrono;
  // std::tm counts years from 1900 and months from 0, hence the two corrections.
  auto day = local_days(year(local.tm_year + 1900) / (local.tm_mon + 1) / local.tm_mday);
  return day + hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec);
}

void DeviceServices::SetClock(LocalDateTime now) {
  clockBase_ = now;
  // Taken together with the base, as Now adds the real time that has passed since this moment.
  clockBaseRealMs_ = time_.RealTimeMs();
}

std::string DeviceServices::FormatDateTime(LocalDateTime t) {
  using namespace std::chrono;
  // floor rounds down for dates before 1970 too, so the time of day is never negative.
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss hms(t - day);
  int h = static_cast<int>(hms.hours().count());
  // Hours 0 and 12 are both written as 12, and 13 becomes 1; AM or PM tells them apart.
  int h12 = h % 12 == 0 ? 12 : h % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u/%u/%d %d:%02d:%02d %s", unsigned(ymd.month()),
                unsigned(ymd.day()), int(ymd.year()), h12, int(hms.minutes().count()),
                int(hms.seconds().count()), h < 12 ? "AM" : "PM");
  return buf;
}

namespace {
// A cursor over the text of a date: digits and single characters, blanks skipped on request.
struct DateCursor {
  // Held by reference, so the text must outlive the cursor.
  const std::string& text;
  size_t at = 0;
  bool End() const { return at == text.size(); }
  bool Blank() const { return !End() && (text[at] == ' ' || text[at] == '\t'); }
  size_t SkipBlanks() {
    size_t from = at;
    while (Blank()) ++at;
    return at - from;
  }
  bool Take(char c) {
    if (End() || text[at] != c) return false;
    ++at;
    return true;
  }
  // 1 to 4 decimal digits, no sign.
  std::optional<int> Number() {
    int value = 0;
    size_t from = at;
    while (!End() && at - from < 4 && text[at] >= '0' && text[at] <= '9')
      value = value * 10 + (text[at++] - '0');
    // A fifth digit fails the whole number instead of being left over, so 12026 is not read as
    // 1202.
    if (at == from || (!End() && text[at] >= '0' && text[at] <= '9')) return std::nullopt;
    return value;
  }
  // "AM" or "PM" in any case: 0 or 12 hours to add, or nothing.
  std::optional<int> HalfOfDay() {
    if (text.size() - at < 2) return std::nullopt;
    // Setting bit 0x20 turns an ASCII capital into its small letter.
    char a = static_cast<char>(text[at] | 0x20), m = static_cast<char>(text[at + 1] | 0x20);
    if (m != 'm' || (a != 'a' && a != 'p')) return std::nullopt;
    at += 2;
    return a == 'p' ? 12 : 0;
  }
};
}  // namespace

std::optional<LocalDateTime> DeviceServices::ParseDateTime(const std::string& text) {
  // Reads back what FormatDateTime writes, and the shorter forms people and other versions
  // write: the date alone (midnight), the time without seconds, "am"/"pm" in any case,
  // blanks around. A time needs its half of the day; other cultures' forms do not parse.
  DateCursor c{text};
  c.SkipBlanks();
  std::optional<int> mo = c.Number();
  if (!mo || !c.Take('/')) return std::nullopt;
  std::optional<int> d = c.Number();
  if (!d || !c.Take('/')) return std::nullopt;
  std::optional<int> y = c.Number();
  // The year is taken as written: 26 means the year 26, not 2026.
  if (!y) return std::nullopt;
  int h24 = 0, mi = 0, s = 0;
  bool blank = c.SkipBlanks() > 0;
  if (!c.End()) {
    std::optional<int> h = c.Number(), minute;
    // The checks run from left to right and each moves the cursor on, so their order is the
    // grammar: blank, hour, colon, minute.
    if (!blank || !h || !c.Take(':') || !(minute = c.Number())) return std::nullopt;
    mi = *minute;
    if (c.Take(':')) {
      std::optional<int> second = c.Number();
      if (!second) return std::nullopt;
      s = *second;
    }
    c.SkipBlanks();
    std::optional<int> half = c.HalfOfDay();
    c.SkipBlanks();
    if (!half || !c.End() || *h < 1 || *h > 12 || mi > 59 || s > 59) return std::nullopt;
    // 12 AM gives 0 + 0 = 0, 12 PM gives 0 + 12 = 12 and 3 PM gives 3 + 12 = 15.
    h24 = *h % 12 + *half;
  }
  using namespace std::chrono;
  year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // Turns down days that the month does not have, such as 2/30/2026.
  if (!ymd.ok()) return std::nullopt;
  return local_days(ymd) + hours(h24) + minutes(mi) + seconds(s);
}

int DeviceServices::RandomRange(int min, int maxExclusive) {
  // An empty range gives `min`. This also keeps the subtraction below from overflowing and the
  // distribution's bounds in order.
  if (maxExclusive <= min) return min;
  return std::uniform_int_distribution<int>(min, maxExclusive - 1)(random_);
}

}  // namespace tf
