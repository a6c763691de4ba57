#pragma once
#include <iostream>
#include <string>
#include <vector>

namespace tf {

// The platform log: lines go to standard error and are kept for the scenario runner.
class PlatformLog {
 public:
  void Info(const std::string& line) { Write("info", line); }
  void Error(const std::string& line) { Write("error", line); }
  const std::vector<std::string>& Lines() const { return lines_; }
  void SetEcho(bool echo) { echo_ = echo; }

 private:
  void Write(const char* level, const std::string& line) {
    lines_.push_back(line);
    if (echo_) std::cerr << "[" << level << "] " << line << "\n";
  }
  std::vector<std::string> lines_;
  bool echo_ = true;
};

}  // namespace tf
