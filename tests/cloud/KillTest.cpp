// The service killed (SIGKILL) under a write load, several times over: every write it
// acknowledged is there after the restart, and the accounts still sign in.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

// tilefall-cloud as its own process on this test's database.
class KillTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    server_.reset();  // the in-process one is not killed; the program is
  }
  void Launch() {
    port_ = process_.Launch(dbUrl_, (dir_ / "outbox").string());
    ASSERT_NE(port_, 0) << "the service did not start";
  }
  void Kill() { process_.Kill(); }

  CloudProcess process_;
};

TEST_F(KillTest, EveryAcknowledgedWriteSurvivesKillsUnderLoad) {
  constexpr int kClients = 4, kKills = 5;
  Launch();
  struct Client {
    std::string device;
    Account account;
    int acknowledged = 0;  // the last value answered 200
    int attempted = 0;     // the last value sent
  };
  std::vector<Client> clients(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients[i].device = "kill-device-" + std::to_string(i);
    clients[i].account = Guest(clients[i].device);
    ASSERT_FALSE(clients[i].account.access.empty());
  }
  std::mt19937 random(12);
  for (int round = 0; round < kKills; ++round) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (auto& c : clients)
      load.emplace_back([&, client = &c] {
        while (!stop) {
          int next = client->attempted + 1;
          client->attempted = next;
          try {
            // The whole record each time, as the game sends it: a few dozen rows per write.
            Json record = {{"Seq", next}, {"UserName", "Player " + std::to_string(next)}};
            for (int k = 0; k < 30; ++k) record["HighestScore" + std::to_string(k)] = next + k;
            auto r = Send("PATCH", "/v1/tree/Users/" + client->device, record.dump(),
                          client->account.access);
            if (r.status != 200) break;
            client->acknowledged = next;
          } catch (const std::exception&) {
            break;  // the service is gone
          }
        }
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 400));
    Kill();
    stop = true;
    for (auto& t : load) t.join();
    Launch();
    for (auto& c : clients) {
      auto r = Send("GET", "/v1/tree/Users/" + c.device, "", c.account.access);
      ASSERT_EQ(r.status, 200) << r.body;
      // A node that no write reached yet (the first one was still in flight at the kill) is
      // empty: as if at 0.
      const Json& value = r.json["value"];
      const bool written = value.is_object() && value.contains("Seq");
      ASSERT_TRUE(written || value.is_null()) << c.device << " round " << round << ": " << r.body;
      const int seq = written ? value["Seq"].get<int>() : 0;
      // The write in flight at the kill may or may not have landed; every earlier one did.
      EXPECT_GE(seq, c.acknowledged) << c.device << " round " << round << ": " << r.body;
      EXPECT_LE(seq, c.attempted) << c.device << " round " << round;
      if (written) {
        EXPECT_EQ(value["HighestScore29"], seq + 29) << "a write is atomic";
      }
      EXPECT_EQ(Guest(c.device).userId, c.account.userId);
      c.attempted = seq;
      c.acknowledged = c.attempted;
    }
  }
  int total = 0;
  for (auto& c : clients) total += c.acknowledged;
  EXPECT_GT(total, kClients * kKills) << "the load wrote too little to mean anything";
}

}  // namespace
}  // namespace tf::cloud::test
