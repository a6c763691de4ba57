#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tf::cloud {

// Writes to one player node take turns, and only a few may wait for theirs: one player looping
// writes holds at most that many request workers, and the check of the node's limits sees the
// node as the write will find it.
class WriteTurns {
 public:
  explicit WriteTurns(std::size_t maxPerNode) : maxPerNode_(maxPerNode) {}

  class Turn {
   public:
    Turn(WriteTurns& owner, std::string node, std::shared_ptr<std::mutex> lock);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    WriteTurns& owner_;
    std::string node_;
    std::shared_ptr<std::mutex> lock_;
  };

  // Waits for the node's turn; throws ApiError 429 when too many writes of it are under way.
  std::unique_ptr<Turn> Enter(const std::string& node);

 private:
  struct Entry {
    std::size_t inFlight = 0;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  };
  void Leave(const std::string& node);

  const std::size_t maxPerNode_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> nodes_;
};

}  // namespace tf::cloud
