/*
 * Checks how the pool lends, takes back and limits connections, using a fake one that records its
 * number and its releases. A connection goes back when the object from Take leaves its scope, so
 * the braces in these tests decide the order of events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "cloud/storage/ConnectionPool.h"

namespace tf::cloud::test {
namespace {

struct FakeConnection {
  int id = 0;
  int released = 0;
};

TEST(ConnectionPoolTest, ReturnedConnectionsAreLentAgainAfterTheirRelease) {
  int opened = 0;
  ConnectionPool<FakeConnection> pool(
      [&] {
        return std::make_unique<FakeConnection>(FakeConnection{++opened, 0});
      },
      4, [](FakeConnection& c) { ++c.released; });
  { auto a = pool.Take(); }
  auto b = pool.Take();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(b->id, 1);
  EXPECT_EQ(b->released, 1);
  auto c = pool.Take();  // the first is out: a second one is opened
  EXPECT_EQ(c->id, 2);
}

TEST(ConnectionPoolTest, AtTheMaximumACallerWaitsForAConnectionToComeBack) {
  int opened = 0;
  ConnectionPool<FakeConnection> pool(
      [&] {
        return std::make_unique<FakeConnection>(FakeConnection{++opened, 0});
      },
      1);
  std::atomic<bool> got{false};
  std::thread waiter;
  {
    auto first = pool.Take();
    waiter = std::thread([&] {
      auto second = pool.Take();
      got = true;
      EXPECT_EQ(second->id, 1);
    });
    // Gives the waiter time to reach Take. A slow thread start cannot fail the test, since got
    // stays false then too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
  }
  // Joining inside the block above would hang, because first would still hold the only connection.
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(opened, 1);
}

TEST(ConnectionPoolTest, AFailedOpenTakesNoPlace) {
  bool fail = true;
  ConnectionPool<FakeConnection> pool(
      [&] {
        if (fail) throw std::runtime_error("database down");
        return std::make_unique<FakeConnection>();
      },
      1);
  EXPECT_THROW(pool.Take(), std::runtime_error);
  fail = false;
  auto c = pool.Take();  // would wait for ever if the failure had kept the one place
  EXPECT_EQ(c->released, 0);
}

}  // namespace
}  // namespace tf::cloud::test
