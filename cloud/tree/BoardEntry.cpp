#include "cloud/tree/BoardEntry.h"

#include <charconv>

#include "cloud/tree/Tree.h"
#include "common/Json.h"

namespace tf::cloud {

bool FitsBoard(const std::string& json) {
  return json.size() <= 6 * kMaxTextBytes + 2;
}

bool IsBoardName(int rank, const std::string& json) {
  return rank >= kFalse && rank <= kText && FitsBoard(json);
}

std::optional<std::int32_t> BoardScore(int rank, const std::string& json) {
  if ((rank != kNumber && rank != kText) || !FitsBoard(json)) return std::nullopt;
  // The game parses the value's text: a number's decimal form, a text as it is, with one
  // leading '+' allowed.
  std::string text = json;
  if (rank == kText) text = Json::parse(json).get<std::string>();
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+' && ++first != last && *first == '-') return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace tf::cloud
