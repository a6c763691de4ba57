/*
 * Gives each node its own mutex, counted while in use: Enter counts the caller and waits, and
 * destroying the Turn lets the next one in.
 */
#include "cloud/tree/WriteTurns.h"

#include "cloud/http/ApiError.h"

namespace tf::cloud {

WriteTurns::Turn::Turn(WriteTurns& owner, std::string node, std::shared_ptr<std::mutex> lock)
    : owner_(owner), node_(std::move(node)), lock_(std::move(lock)) {
  lock_->lock();
}

WriteTurns::Turn::~Turn() {
  // Unlocked before leaving: were the entry erased first, a newcomer would get a fresh mutex and
  // run alongside this turn.
  lock_->unlock();
  owner_.Leave(node_);
}

std::unique_ptr<WriteTurns::Turn> WriteTurns::Enter(const std::string& node) {
  std::shared_ptr<std::mutex> lock;
  {
    std::lock_guard guard(mu_);
    auto& e = nodes_[node];
    if (e.inFlight >= maxPerNode_)
      throw ApiError(429, Code::TooManyWrites, "Too many writes to this node at once");
    ++e.inFlight;
    lock = e.lock;
  }
  return std::make_unique<Turn>(*this, node, std::move(lock));
}

void WriteTurns::Leave(const std::string& node) {
  std::lock_guard guard(mu_);
  auto it = nodes_.find(node);
  if (it != nodes_.end() && --it->second.inFlight == 0) nodes_.erase(it);
}

}  // namespace tf::cloud
