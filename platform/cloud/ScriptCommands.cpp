/*
 * Gives test scripts commands that act on a cloud service and check what it holds. Wrong usage or
 * a missing setup ends a command as Malformed; a request or check that does not work out ends it
 * as Failed, with the reason in the message. The commands that need an answer fetch it through a
 * private client and hold up the script's thread until it is there. Opening the mailed link goes
 * through the game's own client instead and does not wait.
 */
#include "platform/cloud/ScriptCommands.h"

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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
  // With the error code, a folder that cannot be opened yields no entries instead of an exception,
  // and the result is the empty string.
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
  // The link is cut from its path onwards, without scheme and host, so the caller must put the
  // base URL in front.
  auto at = mail.find("/verify?code=");
  if (at == std::string::npos) return {};
  // Ends the link at a line end, blank, quote or angle bracket, so both plain text and HTML work:
  // href="/verify?code=ab12"> gives /verify?code=ab12. A link that runs to the end of the mail is
  // taken whole.
  auto end = mail.find_first_of("\r\n \"<>", at);
  return mail.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A request that the test waits for, on a client of its own (not one of the game's calls).
Result<Json> Blocking(const std::string& url, const std::string& method, const std::string& body,
                      const std::string& token) {
  // A queue of its own lets this loop run the completion itself; waiting on the game's queue from
  // here would also run the game's callbacks in the middle of a command.
  MainThreadQueue queue;
  HttpClient client(queue);
  std::optional<HttpResponse> answer;
  client.Send({method, url, body, token},
              [&answer](HttpResponse response) { answer = std::move(response); });
  // The callback writes to a local by reference, so the function must not return before the answer
  // is in. The loop has no time limit of its own and relies on the client to deliver a response.
  while (!answer) {
    queue.RunAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ParseServiceAnswer(*answer);
}

// Puts JSON back together that was split into words, with one blank between them: {"a": and 1}
// become {"a": 1}. When there are no words from `first` on, the text is empty.
std::string JsonAfter(const std::vector<std::string>& w, size_t first) {
  std::string text;
  for (size_t i = first; i < w.size(); ++i) text += (i > first ? " " : "") + w[i];
  return text;
}

// A service at a URL started by the test driver tells where its outbox is.
std::string OutboxOf(CloudServices& cloud) {
  if (!cloud.Outbox().empty()) return cloud.Outbox();
  const char* dir = std::getenv("TILEFALL_CLOUD_OUTBOX");
  // A std::string must not be built from a null pointer, so an unset variable becomes the empty
  // string.
  return dir ? dir : "";
}

// Substitutes $USER (the signed-in user's id) and $LASTUSER (the one before the last sign-out,
// as $USER saw it last) in PATH; false with `message` when there is none.
bool ResolveUser(std::string& path, CloudServices& cloud, std::string& lastUser,
                 std::string& message) {
  // Handled before $USER, which overwrites lastUser: a path with both gets the earlier id for
  // $LASTUSER. One occurrence of each is replaced; 9 and 5 are the lengths of the two names.
  if (auto at = path.find("$LASTUSER"); at != std::string::npos) {
    if (lastUser.empty()) {
      message = "no $USER was seen yet, so there is no $LASTUSER";
      return false;
    }
    path.replace(at, 9, lastUser);
  }
  if (auto at = path.find("$USER"); at != std::string::npos) {
    auto user = cloud.Auth().CurrentUser();
    if (!user) {
      message = "nobody is signed in, so there is no $USER";
      return false;
    }
    lastUser = user->userId;
    path.replace(at, 5, user->userId);
  }
  return true;
}

}  // namespace

// The commands keep references to `cloud` and `log`, so both must outlive the runner's use of
// them.
void AddCloudScriptCommands(sim::ScriptRunner& runner, CloudServices& cloud, PlatformLog& log) {
  runner.AddCommand(
      "verify-outbox", [&cloud, &log](const std::vector<std::string>&, std::string& message) {
        std::string outbox = OutboxOf(cloud);
        if (outbox.empty()) {
          message = "verify-outbox needs the embedded service or TILEFALL_CLOUD_OUTBOX";
          return Status::Malformed;
        }
        std::string link = NewestLink(outbox);
        if (link.empty()) {
          message = "no verification mail in " + outbox;
          return Status::Failed;
        }
        HttpRequest r;
        r.url = cloud.BaseUrl() + link;
        // Asynchronous like the game's own calls: the script's next frames see the
        // result.
        cloud.Http().Send(std::move(r), [&log](HttpResponse response) {
          log.Info("verify-outbox: status " + std::to_string(response.status));
        });
        // Passed means only that the request was sent; a script that needs the outcome has to look
        // for the logged status.
        return Status::Passed;
      });

  // Shared, so that the id outlives this function and carries over from one cloud-expect to the
  // next.
  auto lastUser = std::make_shared<std::string>();
  runner.AddCommand(
      "cloud-expect", [&cloud, lastUser](const std::vector<std::string>& w, std::string& message) {
        if (w.size() < 3) {
          message = "usage: cloud-expect PATH JSON";
          return Status::Malformed;
        }
        // Parsing without exceptions: bad text gives a discarded value, which is checked next.
        Json expected = Json::parse(JsonAfter(w, 2), nullptr, false);
        if (expected.is_discarded()) {
          message = "cloud-expect PATH JSON: not valid JSON";
          return Status::Malformed;
        }
        std::string path = w[1];
        if (!ResolveUser(path, cloud, *lastUser, message)) return Status::Failed;
        Result<Json> value = Blocking(cloud.BaseUrl() + HttpCloudDatabase::TreeTarget(path), "GET",
                                      "", cloud.Auth().AccessToken());
        if (!value) {
          message = "the service refused the read: code " + std::to_string(value.Error().code);
          return Status::Failed;
        }
        // A missing "value" reads as null, so an expected null matches it. The comparison is
        // between parsed values, so blanks in the script's JSON do not matter.
        Json found = value.Value().value("value", Json());
        if (found != expected) {
          message = "found " + found.dump();
          return Status::Failed;
        }
        return Status::Passed;
      });

  runner.AddCommand(
      "cloud-player", [&cloud](const std::vector<std::string>& w, std::string& message) {
        // Too few words give null and bad JSON gives a discarded value; neither is an object, so
        // one check covers both.
        Json node = w.size() >= 3 ? Json::parse(JsonAfter(w, 2), nullptr, false) : Json();
        if (!node.is_object()) {
          message = "usage: cloud-player DEVICE JSON-OBJECT";
          return Status::Malformed;
        }
        const std::string& device = w[1];
        Result<Json> signedIn = Blocking(
            cloud.BaseUrl() + "/v1/sessions/anonymous", "POST",
            Json{{"deviceId", device}, {"deviceSecret", "scenario-secret-" + device}}.dump(), "");
        // An answer without a session counts as refused too and is reported with code 0, as it
        // carries no error.
        if (!signedIn || !signedIn.Value().contains("session")) {
          message = "the guest sign-in of " + device + " was refused: code " +
                    std::to_string(signedIn ? 0 : signedIn.Error().code);
          return Status::Failed;
        }
        std::string token = signedIn.Value()["session"].value("accessToken", "");
        // The guest's token is passed by hand, so the game's own sign-in is left as it was.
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

  runner.AddCommand("cloud-stop", [&cloud](const std::vector<std::string>&, std::string& message) {
    const char* pid = std::getenv("TILEFALL_CLOUD_PID");
    if (!pid || !*pid) {
      message = "cloud-stop needs a service started by the test driver (TILEFALL_CLOUD_PID)";
      return Status::Malformed;
    }
    // Success here means that the signal was sent, not that the process has ended, hence the
    // polling below.
    if (::kill(static_cast<pid_t>(std::atol(pid)), SIGTERM) != 0) {
      message = "the service could not be stopped";
      return Status::Failed;
    }
    // Stopped once it no longer answers.
    for (int i = 0; i < 5000; ++i) {
      // A failed request is the wanted result here. With 5000 tries and 2 ms between them, the
      // command waits at least 10 seconds before it gives up.
      if (!Blocking(cloud.BaseUrl() + "/healthz", "GET", "", "")) return Status::Passed;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    message = "the service still answers";
    return Status::Failed;
  });
}

}  // namespace tf
