#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace tf::cloud {

// One setting of a configuration file: `key = value` on line `line`.
struct ConfigEntry {
  int line = 0;
  std::string key, value;
};

class ConfigFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a configuration file: one `key = value` a line (the keys are the command-line options
// without their dashes), blank lines and lines starting with '#' ignored, blanks around keys and
// values dropped. Throws ConfigFileError naming the file and the line when it cannot be read
// or a line has no '=' or no key.
std::vector<ConfigEntry> ReadConfigFile(const std::string& path);

}  // namespace tf::cloud
