// The worker's part of an answer: the JSON is parsed there, and a request's `prepare` runs there
// on a successful answer only; the completion hears of both on the main thread.
#include <optional>
#include <thread>

#include "ClientHarness.h"

namespace tf::test {
namespace {

class HttpClientTest : public ClientTest {};

TEST_F(HttpClientTest, PrepareRunsOnTheWorkerForSuccessfulAnswersOnly) {
  struct Case {
    const char* what;
    const char* path;
    int status;
    bool prepared;
  } cases[] = {
      {"success", "/healthz", 200, true},
      {"refusal, a JSON error", "/v1/no-such-endpoint", 404, false},
  };
  const std::thread::id main = std::this_thread::get_id();
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written on the worker before the completion is posted; read after it ran.
    std::optional<std::thread::id> preparedOn, completedOn;
    std::optional<HttpResponse> answer;
    HttpRequest request;
    request.url = BaseUrl() + c.path;
    request.prepare = [&](Json& j) {
      preparedOn = std::this_thread::get_id();
      j["prepared"] = true;
    };
    http_->Send(request, [&](HttpResponse r) {
      completedOn = std::this_thread::get_id();
      answer = std::move(r);
    });
    ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(completedOn, main);
    ASSERT_TRUE(answer->json) << "not parsed on the worker";
    EXPECT_FALSE(answer->json->is_discarded());
    EXPECT_EQ(answer->json->contains("prepared"), c.prepared);
    EXPECT_EQ(preparedOn.has_value(), c.prepared);
    if (preparedOn) {
      EXPECT_NE(*preparedOn, main);
    }
  }
}

}  // namespace
}  // namespace tf::test
