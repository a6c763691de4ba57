/*
 * Gives scenario scripts commands that act on a real cloud service and check what it holds.
 * MakeCloudScriptRunner wraps the host's frame callback so that frames keep to wall time, then
 * builds the runner and registers the commands on it. A command reports Malformed for wrong words
 * or a missing environment and Failed when the service or its data disappoint, with the reason in
 * `message`. Requests that a command waits for run on a private client and queue, while
 * verify-outbox without `expect` uses the game's client. The commands keep references to `cloud`
 * and `log`, so both must outlive the runner.
 */
#include "sim/cloud/CloudScriptCommands.h"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/cloud/CloudServices.h"
#include "platform/log/PlatformLog.h"
#include "platform/task/MainThreadQueue.h"
#include "sim/ScriptRunner.h"

namespace tf {
namespace {

using Status = sim::ScriptRunner::Status;

// The outbox's mails in the order they were sent: their names sort by time.
std::vector<std::filesystem::path> Mails(const std::string& outbox) {
  namespace fs = std::filesystem;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception, and the command then reports that there is no mail.
  std::error_code ec;
  std::vector<fs::path> mails;
  for (auto& e : fs::directory_iterator(outbox, ec))
    if (e.path().extension() == ".eml") mails.push_back(e.path());
  // Directory iteration has no defined order, so without the sort neither the newest mail nor the
  // N-th could be picked by position.
  std::sort(mails.begin(), mails.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return mails;
}

// The verification link in a mail ("/verify?code=..."), empty when it has none.
std::string LinkIn(const std::filesystem::path& mailFile) {
  std::ifstream in(mailFile);
  std::ostringstream text;
  text << in.rdbuf();
  std::string mail = text.str();
  auto at = mail.find("/verify?code=");
  if (at == std::string::npos) return {};
  auto end = mail.find_first_of("\r\n \"<>", at);
  return mail.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// What a browser shows of an HTML page: the body's text without markup, whitespace collapsed.
std::string PageText(const std::string& html) {
  // The scan starts at the "<" of the body tag, so its attributes are skipped as markup; without a
  // body tag it starts at the top. Tags count as space, and a space is written only before a later
  // character, so none leads or trails: "<body><h1>Done</h1> <p>Bye</p>" becomes "Done Bye".
  // Character entities stay as they are written.
  auto body = html.find("<body");
  std::string text;
  bool inTag = false, space = false;
  for (std::size_t i = body == std::string::npos ? 0 : body; i < html.size(); ++i) {
    char c = html[i];
    if (c == '<' || c == '>') {
      inTag = c == '<';
      space = true;
    } else if (!inTag) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        space = true;
      } else {
        if (space && !text.empty()) text += ' ';
        space = false;
        text += c;
      }
    }
  }
  return text;
}

// A whole number of at least `min`, nothing else on the word.
bool WholeNumber(const std::string& word, long min, long& out) {
  // Comparing `end` with the word's end refuses "12x". A number below `min` is still stored in
  // `out`, so callers must not use it after a false.
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc() && end == word.data() + word.size() && out >= min;
}

std::string PageLine(const HttpResponse& page) {
  return "verify-outbox: status " + std::to_string(page.status) + ": " + PageText(page.body);
}

// A request that the test waits for, on a client of its own (not one of the game's calls).
HttpResponse BlockingRaw(const std::string& url, const std::string& method = "GET",
                         const std::string& body = "", const std::string& token = "") {
  // The completion runs inside RunAll() below, on this thread, so `answer` needs no lock. With a
  // queue of its own, the wait does not run the game's pending callbacks in the middle of a
  // command.
  MainThreadQueue queue;
  HttpClient client(queue);
  std::optional<HttpResponse> answer;
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.body = body;
  request.bearer = token;
  client.Send(std::move(request),
              [&answer](HttpResponse response) { answer = std::move(response); });
  while (!answer) {
    queue.RunAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::move(*answer);
}

Result<Json> Blocking(const std::string& url, const std::string& method, const std::string& body,
                      const std::string& token) {
  return ParseServiceAnswer(BlockingRaw(url, method, body, token));
}

// Puts back together an argument that was split into words, with one space between them. When
// `first` is past the end the result is empty.
std::string JsonAfter(const std::vector<std::string>& w, size_t first) {
  std::string text;
  for (size_t i = first; i < w.size(); ++i) text += (i > first ? " " : "") + w[i];
  return text;
}

// A service at a URL started by the test driver tells where its outbox is.
std::string OutboxOf(CloudServices& cloud) {
  if (!cloud.Outbox().empty()) return cloud.Outbox();
  const char* dir = std::getenv("TILEFALL_CLOUD_OUTBOX");
  return dir ? dir : "";
}

// Substitutes $USER (the signed-in user's id) and $LASTUSER (the one before the last sign-out,
// as $USER saw it last) in PATH; false with `message` when there is none.
bool ResolveUser(std::string& path, CloudServices& cloud, std::string& lastUser,
                 std::string& message) {
  // $LASTUSER goes first because resolving $USER overwrites `lastUser`. With "u1" remembered and
  // "u2" signed in, "$LASTUSER/$USER" becomes "u1/u2", and "u2" is remembered from then on. The
  // first occurrence of each is replaced.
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
    // The id is remembered only here, so a script has to use $USER in a path before the sign-out
    // if it wants $LASTUSER afterwards.
    lastUser = user->userId;
    path.replace(at, 5, user->userId);
  }
  return true;
}

}  // namespace

void AddCloudScriptCommands(sim::ScriptRunner& runner, CloudServices& cloud, PlatformLog& log) {
  runner.AddCommand(
      "verify-outbox", [&cloud, &log](const std::vector<std::string>& w, std::string& message) {
        const char* usage = "usage: verify-outbox [mail N] [expect STATUS [TEXT]]";
        std::size_t i = 1;
        // 0 is free to mean this because a typed number must be at least 1; in the same way a
        // typed status must be at least 100.
        long which = 0;  // 0: the newest
        if (i < w.size() && w[i] == "mail") {
          if (i + 1 >= w.size() || !WholeNumber(w[i + 1], 1, which)) {
            message = usage;
            return Status::Malformed;
          }
          i += 2;
        }
        long expectedStatus = 0;  // 0: asynchronous, nothing expected
        std::string expectedText;
        if (i < w.size() && w[i] == "expect") {
          if (i + 1 >= w.size() || !WholeNumber(w[i + 1], 100, expectedStatus)) {
            message = usage;
            return Status::Malformed;
          }
          expectedText = JsonAfter(w, i + 2);
          // TEXT takes all the remaining words, so nothing is left over for the check below, which
          // refuses stray words.
          i = w.size();
        }
        if (i != w.size()) {
          message = usage;
          return Status::Malformed;
        }
        std::string outbox = OutboxOf(cloud);
        if (outbox.empty()) {
          message = "verify-outbox needs the embedded service or TILEFALL_CLOUD_OUTBOX";
          return Status::Malformed;
        }
        auto mails = Mails(outbox);
        // With three mails, "mail 3" picks index 2 and "mail 4" fails. For the newest, `which` is
        // 0 and only an empty outbox fails.
        if (mails.empty() || static_cast<std::size_t>(which) > mails.size()) {
          message = "no mail " + (which ? std::to_string(which) + " " : std::string()) +
                    "in the outbox " + outbox + ", which has " + std::to_string(mails.size());
          return Status::Failed;
        }
        const auto& mail = which == 0 ? mails.back() : mails[static_cast<std::size_t>(which - 1)];
        std::string link = LinkIn(mail);
        if (link.empty()) {
          message = "no verification link in " + mail.string();
          return Status::Failed;
        }
        if (expectedStatus == 0) {
          // Asynchronous like the game's own calls: the script's next frames see the result.
          HttpRequest request;
          request.url = cloud.BaseUrl() + link;
          cloud.Http().Send(std::move(request),
                            [&log](HttpResponse page) { log.Info(PageLine(page)); });
          // Passed means here only that the request was handed over; the page's status shows up in
          // the log alone.
          return Status::Passed;
        }
        HttpResponse page = BlockingRaw(cloud.BaseUrl() + link);
        if (page.transportFailed) {
          message = "the service did not answer";
          return Status::Failed;
        }
        // Logged before the comparison, so the page is in the log even when the expectation fails.
        log.Info(PageLine(page));
        if (page.status != expectedStatus ||
            PageText(page.body).find(expectedText) == std::string::npos) {
          message = "found status " + std::to_string(page.status) + ": " + PageText(page.body);
          return Status::Failed;
        }
        return Status::Passed;
      });

  // Shared so that the remembered id lasts from one cloud-expect to the next, even if the runner
  // copies the command.
  auto lastUser = std::make_shared<std::string>();
  runner.AddCommand(
      "cloud-expect", [&cloud, lastUser](const std::vector<std::string>& w, std::string& message) {
        if (w.size() < 3) {
          message = "usage: cloud-expect PATH JSON";
          return Status::Malformed;
        }
        // Parsing without exceptions turns bad JSON into a discarded value, which is reported as a
        // malformed command.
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
        // An answer without "value" reads as null, which is how "cloud-expect PATH null" passes
        // for an absent node. The whole value is compared, so an additional child in the tree
        // fails it.
        Json found = value.Value().value("value", Json());
        if (found != expected) {
          message = "found " + found.dump();
          return Status::Failed;
        }
        return Status::Passed;
      });

  runner.AddCommand(
      "cloud-player", [&cloud](const std::vector<std::string>& w, std::string& message) {
        // One check covers too few words, invalid JSON and JSON that is no object, such as 5: none
        // of them gives an object.
        Json node = w.size() >= 3 ? Json::parse(JsonAfter(w, 2), nullptr, false) : Json();
        if (!node.is_object()) {
          message = "usage: cloud-player DEVICE JSON-OBJECT";
          return Status::Malformed;
        }
        const std::string& device = w[1];
        // This session lives only in the command, so the game's own player stays signed in. The
        // credentials derive from DEVICE alone, so repeating the command with the same word sends
        // the same ones.
        Result<Json> signedIn = Blocking(
            cloud.BaseUrl() + "/v1/sessions/anonymous", "POST",
            Json{{"deviceId", device}, {"deviceSecret", "scenario-secret-" + device}}.dump(), "");
        // An answer that succeeds but carries no session is a failure too, reported with code 0.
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

  runner.AddCommand("cloud-stop", [&cloud](const std::vector<std::string>&, std::string& message) {
    const char* pid = std::getenv("TILEFALL_CLOUD_PID");
    if (!pid || !*pid) {
      message = "cloud-stop needs a service started by the test driver (TILEFALL_CLOUD_PID)";
      return Status::Malformed;
    }
    // The signal only asks the process to end and kill() returns at once, hence the polling below.
    if (::kill(static_cast<pid_t>(std::atol(pid)), SIGTERM) != 0) {
      message = "the service could not be stopped";
      return Status::Failed;
    }
    // Stopped once it no longer answers.
    for (int i = 0; i < 5000; ++i) {
      if (!Blocking(cloud.BaseUrl() + "/healthz", "GET", "", "")) return Status::Passed;
      // 5000 rounds of 2 ms make at least 10 seconds of waiting, plus the time of the requests,
      // before the command gives up.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    message = "the service still answers";
    return Status::Failed;
  });
}

std::unique_ptr<sim::ScriptRunner> MakeCloudScriptRunner(sim::ScriptRunner::Host host,
                                                         CloudServices& cloud, PlatformLog& log) {
  // The service answers in wall time, so each frame's DT passes in wall time too and the real-
  // time clock agrees with it. Frames end on a fixed schedule, so a late wake-up is made up by
  // the next frame; time spent between frames (a command that waits for the service, longer
  // than a tenth of a second) is not made up by hurried frames.
  using Clock = std::chrono::steady_clock;
  // The time at which the last frame was due to end. It starts at the clock's epoch, normally far
  // behind, so the first frame begins the schedule afresh. It sits behind a pointer because the
  // lambda cannot change its own captures.
  auto paced = std::make_shared<Clock::time_point>();
  host.frame = [frame = std::move(host.frame), paced](double dt, std::vector<Touch> touches) {
    auto start = Clock::now();
    frame(dt, std::move(touches));
    // With a DT of 1/60 s and the last end due at 1000 ms, a frame that starts at 1005 ms still
    // ends at about 1016.7 ms, so the delay is absorbed. One that starts at 1250 ms is more than
    // 100 ms behind, so the schedule restarts there and it ends at about 1266.7 ms.
    if (start - *paced > std::chrono::milliseconds(100)) *paced = start;
    *paced += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
    // Returns at once when the time has passed, so a frame that overran is followed directly by
    // the next.
    std::this_thread::sleep_until(*paced);
  };
  // The host is moved only after its frame callback was replaced, so the runner gets the paced
  // one.
  auto runner = std::make_unique<sim::ScriptRunner>(std::move(host));
  AddCloudScriptCommands(*runner, cloud, log);
  return runner;
}

}  // namespace tf
