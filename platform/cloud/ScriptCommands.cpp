#include "platform/cloud/ScriptCommands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/cloud/CloudServices.h"
#include "platform/log/PlatformLog.h"
#include "platform/task/MainThreadQueue.h"
#include "sim/ScriptRunner.h"

namespace tf {
namespace {

using Status = sim::ScriptRunner::Status;

// The link of the newest mail; mails are named so that their names sort by time.
std::string NewestLink(const std::string& outbox) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path newest;
  for (auto& e : fs::directory_iterator(outbox, ec))
    if (e.path().extension() == ".eml" &&
        (newest.empty() || e.path().filename() > newest.filename()))
      newest = e.path();
  if (newest.empty()) return {};
  std::ifstream in(newest);
  std::ostringstream text;
  text << in.rdbuf();
  std::string mail = text.str();
  auto at = mail.find("/verify?code=");
  if (at == std::string::npos) return {};
  auto end = mail.find_first_of("\r\n \"<>", at);
  return mail.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A request that the test waits for, on a client of its own (not one of the game's calls).
Result<Json> Blocking(const std::string& url, const std::string& method, const std::string& body,
                      const std::string& token) {
  MainThreadQueue queue;
  HttpClient client(queue);
  std::optional<HttpResponse> answer;
  client.Send({method, url, body, token},
              [&answer](HttpResponse response) { answer = std::move(response); });
  while (!answer) {
    queue.RunAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ParseServiceAnswer(*answer);
}

std::string JsonAfter(const std::vector<std::string>& w, size_t first) {
  std::string text;
  for (size_t i = first; i < w.size(); ++i) text += (i > first ? " " : "") + w[i];
  return text;
}

}  // namespace

void AddCloudScriptCommands(sim::ScriptRunner& runner, CloudServices& cloud, PlatformLog& log) {
  runner.AddCommand("verify-outbox",
                    [&cloud, &log](const std::vector<std::string>&, std::string& message) {
                      if (cloud.Outbox().empty()) {
                        message = "verify-outbox needs the embedded service";
                        return Status::Malformed;
                      }
                      std::string link = NewestLink(cloud.Outbox());
                      if (link.empty()) {
                        message = "no verification mail in " + cloud.Outbox();
                        return Status::Failed;
                      }
                      HttpRequest r;
                      r.url = cloud.BaseUrl() + link;
                      // Asynchronous like the game's own calls: the script's next frames see the
                      // result.
                      cloud.Http().Send(std::move(r), [&log](HttpResponse response) {
                        log.Info("verify-outbox: status " + std::to_string(response.status));
                      });
                      return Status::Passed;
                    });

  runner.AddCommand(
      "cloud-expect", [&cloud](const std::vector<std::string>& w, std::string& message) {
        if (w.size() < 3) {
          message = "usage: cloud-expect PATH JSON";
          return Status::Malformed;
        }
        Json expected = Json::parse(JsonAfter(w, 2), nullptr, false);
        if (expected.is_discarded()) {
          message = "cloud-expect PATH JSON: not valid JSON";
          return Status::Malformed;
        }
        std::string path = w[1];
        if (auto at = path.find("$USER"); at != std::string::npos) {
          auto user = cloud.Auth().CurrentUser();
          if (!user) {
            message = "nobody is signed in, so there is no $USER";
            return Status::Failed;
          }
          path.replace(at, 5, user->userId);
        }
        Result<Json> value = Blocking(cloud.BaseUrl() + HttpCloudDatabase::TreeTarget(path), "GET",
                                      "", cloud.Auth().AccessToken());
        if (!value) {
          message = "the service refused the read: code " + std::to_string(value.Error().code);
          return Status::Failed;
        }
        Json found = value.Value().value("value", Json());
        if (found != expected) {
          message = "found " + found.dump();
          return Status::Failed;
        }
        return Status::Passed;
      });

  runner.AddCommand(
      "cloud-player", [&cloud](const std::vector<std::string>& w, std::string& message) {
        Json node = w.size() >= 3 ? Json::parse(JsonAfter(w, 2), nullptr, false) : Json();
        if (!node.is_object()) {
          message = "usage: cloud-player DEVICE JSON-OBJECT";
          return Status::Malformed;
        }
        const std::string& device = w[1];
        Result<Json> signedIn = Blocking(
            cloud.BaseUrl() + "/v1/sessions/anonymous", "POST",
            Json{{"deviceId", device}, {"deviceSecret", "scenario-secret-" + device}}.dump(), "");
        if (!signedIn || !signedIn.Value().contains("session")) {
          message = "the guest sign-in of " + device + " was refused: code " +
                    std::to_string(signedIn ? 0 : signedIn.Error().code);
          return Status::Failed;
        }
        std::string token = signedIn.Value()["session"].value("accessToken", "");
        Result<Json> written =
            Blocking(cloud.BaseUrl() + HttpCloudDatabase::TreeTarget("Users/" + device), "PATCH",
                     node.dump(), token);
        if (!written) {
          message = "the write of Users/" + device + " was refused: code " +
                    std::to_string(written.Error().code);
          return Status::Failed;
        }
        return Status::Passed;
      });
}

}  // namespace tf
