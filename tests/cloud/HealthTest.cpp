/*
 * Asks for the health route without a token and expects success.
 */
#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {
TEST_F(CloudTest, HealthCheckAnswers) {
  auto r = Send("GET", "/healthz");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json["ok"], true);
}
}  // namespace
}  // namespace tf::cloud::test
