/*
 * Reads key and value settings from a text file into a list in file order, keeping repeated and
 * unknown keys for the caller to judge.
 */
#include "cloud/ConfigFile.h"

#include <fstream>

namespace tf::cloud {

namespace {
std::string Trim(const std::string& s) {
  // The carriage return counts as a blank because getline can leave it at the end of lines with
  // Windows endings.
  const char* blanks = " \t\r";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}
}  // namespace

std::vector<ConfigEntry> ReadConfigFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ConfigFileError(path + ": cannot be read");
  std::vector<ConfigEntry> entries;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    text = Trim(text);
    if (text.empty() || text[0] == '#') continue;
    auto eq = text.find('=');
    std::string where = path + ":" + std::to_string(line) + ": ";
    if (eq == std::string::npos)
      throw ConfigFileError(where + "expected key = value, found \"" + text + "\"");
    // Only the first '=' splits: "db = a=b" gives the key "db" and the value "a=b".
    ConfigEntry e{line, Trim(text.substr(0, eq)), Trim(text.substr(eq + 1))};
    if (e.key.empty()) throw ConfigFileError(where + "a value without a key");
    entries.push_back(std::move(e));
  }
  // The loop ends alike at the end of the file and on a read error; only bad() tells them apart.
  if (in.bad()) throw ConfigFileError(path + ": cannot be read");
  return entries;
}

}  // namespace tf::cloud
