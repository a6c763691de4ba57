#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tf::cloud {

// Database connections lent to one call at a time, opened on demand up to a maximum (callers
// beyond it wait for one to come back), so that a slow call does not hold up the others.
template <typename Connection>
class ConnectionPool {
 public:
  using Open = std::function<std::unique_ptr<Connection>()>;
  using Release = std::function<void(Connection&)>;  // before a connection is lent again

  ConnectionPool(Open open, std::size_t max, Release release = {})
      : open_(std::move(open)), release_(std::move(release)), max_(max) {}

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
    ~Lease() { pool_.GiveBack(std::move(c_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection* operator->() { return c_.get(); }
    Connection& operator*() { return *c_; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> c_;
  };

  Lease Take() {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return !idle_.empty() || open_count_ < max_; });
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(c));
    }
    ++open_count_;
    lock.unlock();
    try {
      return Lease(*this, open_());
    } catch (...) {
      lock.lock();
      --open_count_;
      freed_.notify_one();
      throw;
    }
  }

  // Connections lent out now, and the most there may be.
  std::size_t InUse() {
    std::lock_guard lock(mu_);
    return open_count_ - idle_.size();
  }
  std::size_t Max() const { return max_; }

  // Closes the idle connections; none may be lent out.
  void Clear() {
    std::lock_guard lock(mu_);
    idle_.clear();
    open_count_ = 0;
  }

 private:
  void GiveBack(std::unique_ptr<Connection> c) {
    if (release_) release_(*c);
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(c));
    freed_.notify_one();
  }

  Open open_;
  Release release_;
  const std::size_t max_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_count_ = 0;
};

}  // namespace tf::cloud
