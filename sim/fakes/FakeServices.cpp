/*
 * Turns one `service ...` line of the scenario language into setter calls on the fake database,
 * auth service or ad service. Control picks the fake by the first word and the control by the
 * second, and checks most arguments inside the branch conditions, so a known control with bad
 * arguments usually ends in the list of controls for its service. The two parsing helpers report a
 * bad word by returning false. Nothing is kept here between calls: the fakes hold the state, and a
 * refused line leaves them as they were.
 */
#include "sim/fakes/FakeServices.h"

namespace tf::sim {
namespace {
// An unknown word leaves `o` as it was, so the caller may read it only after a true result.
bool ParseOutcome(const std::string& word, FakeAdService::Outcome& o) {
  if (word == "ok") o = FakeAdService::Outcome::Ok;
  else if (word == "fail") o = FakeAdService::Outcome::Fail;
  else if (word == "never") o = FakeAdService::Outcome::Never;
  else return false;
  return true;
}
// The whole word must be a number: for "12ms" stod stops after two of four characters, so the
// result is false although `out` already holds 12. Words that stod throws on, such as letters or a
// value out of range, are false too.
bool Number(const std::string& s, double& out) {
  try {
    size_t used = 0;
    out = std::stod(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}
}  // namespace

std::string FakeServices::Control(const std::vector<std::string>& a, const std::string& rest) {
  auto need = [&](size_t n) { return a.size() >= n; };
  // The size counts the service and the control as well, so need(3) below means one argument after
  // them.
  if (!need(2)) return "service needs a service and a control";
  const std::string& svc = a[0];
  const std::string& what = a[1];
  double ms = 0;
  if (svc == "db") {
    if (what == "fail") {
      double code = 1;
      // Without a third word Number isn't called and the code stays 1; `db fail 7` sets 7.
      if (need(3) && !Number(a[2], code)) return "service db fail [CODE]";
      database.SetFailure(static_cast<int>(code));
    } else if (what == "ok") {
      // Lifts both a failure and a hang, but a delay set earlier stays.
      database.SetFailure(std::nullopt);
      database.SetHang(false);
    } else if (what == "delay" && need(3) && Number(a[2], ms)) {
      database.SetDelayMs(ms);
    } else if (what == "never") {
      database.SetHang(true);
    } else if (what == "set" && need(4)) {
      // service db set PATH JSON
      std::string json = rest.substr(rest.find(a[2]) + a[2].size());
      // The text comes from `rest` because JSON with spaces is spread over several words of `a`.
      // The last argument makes parse return a discarded value instead of throwing.
      Json v = Json::parse(json, nullptr, false);
      if (v.is_discarded()) return "service db set PATH JSON: not valid JSON";
      database.Put(a[2], v);
    } else {
      return "unknown db control (fail [CODE], ok, delay MS, never, set PATH JSON)";
    }
  } else if (svc == "auth") {
    // An optional last word names the one operation a timing or failure control is for.
    auto opAt = [&](size_t i, std::optional<FakeAuthService::Op>& op) {
      // A missing word is accepted and leaves `op` empty, which selects the setter without an
      // operation. The name is at index 3 in `auth delay 200 signin` and at index 2 in `auth never
      // signin`.
      if (a.size() <= i) return true;
      op = FakeAuthService::OpNamed(a[i]);
      return op.has_value();
    };
    std::optional<FakeAuthService::Op> op;
    if (what == "user" && need(3)) {
      if (a[2] == "none") auth.SetUser(std::nullopt);
      else if (a[2] == "guest") auth.SetUser(AuthUser{need(4) ? a[3] : "guest-user", "", true, false});
      else if (a[2] == "email")
        auth.SetUser(AuthUser{need(4) ? a[3] : "email-user", need(5) ? a[4] : "player@example.com",
                              false, true});
      else return "service auth user none|guest [ID]|email [ID] [EMAIL]";
    } else if (what == "delay" && need(3) && Number(a[2], ms) && opAt(3, op)) {
      if (op)
        auth.SetDelayMs(*op, ms);
      else
        auth.SetDelayMs(ms);
    } else if (what == "unavailable") {
      auth.SetAvailable(false);
    } else if (what == "available") {
      auth.SetAvailable(true);
    } else if (what == "never" && opAt(2, op)) {
      if (op)
        auth.SetHang(*op);
      else
        auth.SetHang(true);
    } else if (what == "ok") {
      auth.SetHang(false);
    } else if (what == "fail" && need(3) && Number(a[2], ms) && opAt(3, op)) {
      // `ms` holds the error code here, not a time.
      if (op)
        auth.FailNext(*op, static_cast<int>(ms));
      else
        auth.FailNext(static_cast<int>(ms));
    } else if (what == "account" && need(4)) {
      // account EMAIL PASSWORD [verified|unverified [ID]]
      bool verified = need(5) && a[4] == "verified";
      // Leaving the word out means unverified; any other spelling is refused before an account is
      // added.
      if (need(5) && !verified && a[4] != "unverified")
        return "service auth account EMAIL PASSWORD [verified|unverified [ID]]";
      auth.AddAccount(a[2], a[3], verified, need(6) ? a[5] : "");
    } else if (what == "verify" && need(3)) {
      auth.VerifyAccount(a[2]);
    } else if (what == "mails" && need(3)) {
      if (a[2] == "any")
        auth.SetMailLimit(std::nullopt);
      else if (Number(a[2], ms))
        auth.SetMailLimit(static_cast<int>(ms));
      else
        return "service auth mails N|any";
    } else {
      return "unknown auth control (user, delay MS [OP], unavailable, available, never [OP], ok, "
             "fail CODE [OP], account EMAIL PASSWORD [verified|unverified [ID]], verify EMAIL, "
             "mails N|any; OP: check, create, signin, anonymous, mail, reload, delete)";
    }
  } else if (svc == "ads") {
    // Has no value until ParseOutcome returns true; the && chain keeps the setters from reading it
    // earlier.
    FakeAdService::Outcome o;
    if ((what == "init" || what == "load" || what == "show") && need(3) && ParseOutcome(a[2], o)) {
      if (what == "init") ads.SetInit(o);
      else if (what == "load") ads.SetLoad(o);
      else ads.SetShow(o);
    } else if (what == "delay" && need(3) && Number(a[2], ms)) {
      ads.SetDelayMs(ms);
    } else if (what == "duration" && need(3) && Number(a[2], ms)) {
      ads.SetShowMs(ms);
    } else if (what == "unsupported") {
      ads.SetSupported(false);
    } else if (what == "skipped") {
      ads.SetCompletion(AdCompletionState::Skipped);
    } else {
      return "unknown ads control (init|load|show ok|fail|never, delay MS, duration MS, "
             "unsupported, skipped)";
    }
  } else {
    return "unknown service '" + svc + "' (db, auth, ads)";
  }
  // Reached only after a branch has applied its control; refusals have returned their text above.
  return "";
}

}  // namespace tf::sim
