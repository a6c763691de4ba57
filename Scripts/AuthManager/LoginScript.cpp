/*
 * Drives the home scene's account flow: it binds the buttons, connects to the services, signs
 * players in and moves the progress record between the local store and the cloud. Start launches
 * InitializeBackend; auth, currentUser and databaseReference stay empty until that succeeds, so
 * the cloud operations check for them. An accepted sign-in, with a verified address where there is
 * one, runs RestoreFrom, which writes the cloud node into the store or uploads the store as a
 * first copy, and then CompleteSignIn. The visible upload and the log-out also race a timer, so a
 * silent network cannot hold the loading panel open.
 */
#include "Scripts/AuthManager/LoginScript.h"

#include <array>
#include <charconv>

#include "Scripts/AuthManager/UserDataManager.h"
#include "Scripts/MusicSelectorScripts/Controller.h"
#include "Scripts/MusicSelectorScripts/DailyRewardManager.h"
#include "Scripts/MusicSelectorScripts/ProfileManager.h"
#include "Scripts/ProgressKeys.h"
#include "Scripts/Ui/PanelQueue.h"
#include "Scripts/Ui/Toast.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/log/PlatformLog.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

// The odd spellings are part of the registered names, so changing a text here changes the name a
// binding has to use. currentUser, databaseReference and deviceID are public but not registered,
// because they are filled at run time.
void LoginScript::Reflect(TypeBuilder<LoginScript>& t) {
  t.Field("signUpEmail", &LoginScript::signUpEmail);
  t.Field("signUpPassword", &LoginScript::signUpPassword);
  t.Field("signUpConfirmPass", &LoginScript::signUpConfirmPass);
  t.Field("loginEmail", &LoginScript::loginEmail);
  t.Field("loginPassword", &LoginScript::loginPassword);
  t.Field("loginMessage", &LoginScript::loginMessage);
  t.Field("signUpMessage", &LoginScript::signUpMessage);
  t.Field("signUpButton", &LoginScript::signUpButton);
  t.Field("loginButton", &LoginScript::loginButton);
  t.Field("guestLoginButton", &LoginScript::guestLoginButton);
  t.Field("EmailPasswordLoginButton", &LoginScript::EmailPasswordLoginButton);
  t.Field("PlayOfflineButton", &LoginScript::PlayOfflineButton);
  t.Field("signUpPanelButton", &LoginScript::signUpPanelButton);
  t.Field("loginPanelButton", &LoginScript::loginPanelButton);
  t.Field("verificationMailButton", &LoginScript::verificationMailButton);
  t.Field("loginVarifyButton", &LoginScript::loginVarifyButton);
  t.Field("TogglePasswordVisibilityButton", &LoginScript::TogglePasswordVisibilityButton);
  t.Field("ToggleConfirmPasswordVisibilityButton",
          &LoginScript::ToggleConfirmPasswordVisibilityButton);
  t.Field("ToggleLoginPasswordVisibilityButton", &LoginScript::ToggleLoginPasswordVisibilityButton);
  t.Field("TogglePassText", &LoginScript::TogglePassText);
  t.Field("ToggleConfPassText", &LoginScript::ToggleConfPassText);
  t.Field("ToggleLoginPassText", &LoginScript::ToggleLoginPassText);
  t.Field("loginCancelButton", &LoginScript::loginCancelButton);
  t.Field("signUpCancelButton", &LoginScript::signUpCancelButton);
  t.Field("logoutButton", &LoginScript::logoutButton);
  t.Field("OkButton", &LoginScript::OkButton);
  t.Field("LogOutCancelButton", &LoginScript::LogOutCancelButton);
  t.Field("LogOutButton", &LoginScript::LogOutButton);
  t.Field("DeleteAccountButton", &LoginScript::DeleteAccountButton);
  t.Field("loginPanel", &LoginScript::loginPanel);
  t.Field("signUpPanel", &LoginScript::signUpPanel);
  t.Field("loginMethodPanel", &LoginScript::loginMethodPanel);
  t.Field("loadingPannel", &LoginScript::loadingPannel);
  t.Field("errorPannel", &LoginScript::errorPannel);
  t.Field("warningPannel", &LoginScript::warningPannel);
  t.Field("DataSyncedPannel", &LoginScript::DataSyncedPannel);
  t.Field("SyncedToast", &LoginScript::SyncedToast);
  t.Field("SyncDataButton", &LoginScript::SyncDataButton);
  t.Field("DataSyncedOKButton", &LoginScript::DataSyncedOKButton);
  // For bindings of other parts of the scene (the please-log-in panel's button).
  t.Method("ActiveLogOutPannel", &LoginScript::ActiveLogOutPannel);
  t.Method("HideErrorPannel", &LoginScript::HideErrorPannel);
}

namespace {
// A button the scene leaves unset is skipped, so a layout without some of the controls still
// starts.
void OnClick(Button* b, std::function<void()> action) {
  if (b) b->AddListener(std::move(action));
}
}  // namespace

// The lookups come first because the listeners and tasks started below use these pointers. Each
// use checks for null, so a scene without one of these components only loses that step.
void LoginScript::Start() {
  profileManager = FindObjectOfType<tf::ProfileManager>();
  UserDataManager = FindObjectOfType<tf::UserDataManager>();
  Controller = FindObjectOfType<tf::Controller>();
  DailyRewardManager = FindObjectOfType<tf::DailyRewardManager>();
  deviceID = Device().DeviceUniqueIdentifier();
  SetupButtonListeners();
  // Runs alongside the rest of Start: the panels appear without waiting for the service check.
  StartTask(InitializeBackend());
  // The flag means that a way to play was chosen earlier, with or without an account. The delay
  // before Sync gives InitializeBackend time to fill currentUser; if it is still empty then, the
  // silent upload ends without any panel.
  if (Store().GetInt(progress::IsLoggedIn, 0) != 0)
    Invoke(&LoginScript::Sync, 1);
  else
    SetShown(loginMethodPanel, true);
}

// Call this once per component: listeners are added, not replaced, so a second call would run each
// action twice.
void LoginScript::SetupButtonListeners() {
  // This button signs in to an account that already exists and has been verified. The account
  // itself is created by verificationMailButton, which leads to CreateUser.
  OnClick(signUpButton, [this] { StartTask(SignUp()); });
  OnClick(loginButton, [this] { StartTask(Login()); });
  OnClick(guestLoginButton, [this] { StartTask(SignInAnonymously()); });
  OnClick(PlayOfflineButton, [this] { PlayOffline(); });
  OnClick(signUpPanelButton, [this] { SwitchPanel(signUpPanel); });
  OnClick(EmailPasswordLoginButton, [this] { SwitchPanel(loginPanel); });
  OnClick(loginPanelButton, [this] { SwitchPanel(loginPanel); });
  OnClick(verificationMailButton, [this] { StartTask(SendVerificationMail()); });
  OnClick(loginCancelButton, [this] { SwitchPanel(loginMethodPanel); });
  OnClick(signUpCancelButton, [this] { SwitchPanel(loginMethodPanel); });
  OnClick(OkButton, [this] { HideErrorPannel(); });
  OnClick(logoutButton, [this] { ActiveLogOutPannel(); });
  // PerformLogOut and Logout compare this text exactly with "LogOut", and any other text takes the
  // deletion path. A changed spelling here would therefore erase the cloud record instead of
  // keeping it.
  OnClick(LogOutButton, [this] { StartTask(Logout("LogOut")); });
  OnClick(DeleteAccountButton, [this] { StartTask(Logout("Delete Account")); });
  OnClick(LogOutCancelButton, [this] { InActiveLogOutPannel(); });
  OnClick(TogglePasswordVisibilityButton,
          [this] { TogglePasswordVisibility(signUpPassword, TogglePassText); });
  OnClick(ToggleConfirmPasswordVisibilityButton,
          [this] { TogglePasswordVisibility(signUpConfirmPass, ToggleConfPassText); });
  OnClick(ToggleLoginPasswordVisibilityButton,
          [this] { TogglePasswordVisibility(loginPassword, ToggleLoginPassText); });
  // The argument selects the visible form, with the loading panel and the time limit; the overload
  // without one is the silent upload.
  OnClick(SyncDataButton, [this] { StartTask(Sync(true)); });
  OnClick(DataSyncedOKButton, [this] { HideDataSyncedPannel(); });
  // loginVarifyButton is bound by the e-mail sign-in when it meets an unverified account.
}

// Fills the three service members in one go, with no suspension between them, so other code sees
// either none of them set or the whole connection.
Task<> LoginScript::InitializeBackend() {
  Result<DependencyStatus> status = co_await Auth().CheckAndFixDependenciesAsync();
  if (status.Failed()) {
    Log().Error("Service start-up failed: " + status.Error().message);
    co_return;
  }
  // Leaving auth null marks the services as not ready: sign-in, log-out and upload then report
  // that they are not connected, while offline play still works.
  if (status.Value() != DependencyStatus::Available) co_return;
  auth = &Auth();
  // A player whom the service still remembers from an earlier run is picked up here, without a new
  // sign-in.
  currentUser = auth->CurrentUser();
  databaseReference = Database().RootReference();
  // A manual upload needs an account. GetAndSetData shows the button again once a sign-in has a
  // cloud record.
  if (!currentUser) SetShown(SyncDataButton, false);
}

// Shows one of the three account panels. The others are hidden first and the chosen one is shown
// last, because activePanel is itself among those just hidden.
void LoginScript::SwitchPanel(GameObject* activePanel) {
  // Signing up stays blocked until a verification mail has been dealt with; CreateUser and
  // SendEmail enable the button again.
  if (signUpButton) signUpButton->interactable = false;
  SetShown(loginMethodPanel, false);
  SetShown(loginPanel, false);
  SetShown(signUpPanel, false);
  SetShown(activePanel, true);
  // Both lines are reset so that a message from an earlier attempt does not greet the player on
  // the newly opened panel.
  SetText(signUpMessage, "Please Provide Details");
  SetText(loginMessage, "Please Provide Details");
}

bool LoginScript::ValidateInputs(const std::string& email, const std::string& password) {
  // Only emptiness is checked here; the account service judges the address and the password.
  std::string message;
  // The first empty field decides the message: with both fields empty only the e-mail is
  // mentioned.
  if (email.empty())
    message = "Email Can't Be Empty!";
  else if (password.empty())
    message = "Password Can't Be Empty!";
  else
    return true;
  // The sign-up and log-in forms share this check, so the message goes to both labels and the
  // caller need not say which panel is open.
  SetText(loginMessage, message);
  SetText(signUpMessage, message);
  return false;
}

void LoginScript::TogglePasswordVisibility(InputField* PasswordInput, Text* ToggleText) {
  // The label also holds the state, so without it there is no telling which way to switch.
  if (!PasswordInput || !ToggleText) return;
  // The label names what the next press does.
  if (ToggleText->text == "Show") {
    PasswordInput->contentType = "standard";
    ToggleText->text = "Hide";
  } else {
    PasswordInput->contentType = "password";
    ToggleText->text = "Show";
  }
  // Only the content type changed, not the text, so the field has to be told to redraw its
  // characters.
  PasswordInput->ForceLabelUpdate();
}

void LoginScript::HideErrorPannel() {
  SetShown(errorPannel, false);
}

void LoginScript::HideDataSyncedPannel() {
  SetShown(DataSyncedPannel, false);
}

void LoginScript::PlayOffline() {
  // An unfinished sign-in (an unverified e-mail account, a guest whose first upload failed)
  // may still be signed in at the service: offline means no account, so it is signed out
  // here, or the record would go to the cloud with the next upload.
  if (currentUser) {
    // The service is signed out before the local copy is dropped. Clearing only currentUser would
    // let InitializeBackend pick the same account up again on the next start.
    if (auth) auth->SignOut();
    currentUser.reset();
    SetShown(SyncDataButton, false);
  }
  // A device with no stored name has no player yet and gets the name prompt; otherwise the stored
  // record is loaded as it is.
  if (Store().GetString(progress::UserName, "").empty()) {
    if (profileManager) profileManager->ShowInputField();
  } else if (UserDataManager) {
    UserDataManager->GetPlayerData();
  }
  // Offline play sets the same flag as a sign-in, so the next start goes past the method panel.
  Store().SetInt(progress::IsLoggedIn, 1);
  Store().Save();
  if (DailyRewardManager) DailyRewardManager->CheckLastLogin();
  if (Controller) Controller->InitializeButtons();
  SetShown(loginMethodPanel, false);
}

// Names the player's node under the users root. A guest is keyed by the device, so a later
// anonymous account on it finds the same record. The caller must have checked currentUser, which
// is dereferenced here without a test.
std::string LoginScript::PlayerId() const {
  return currentUser->isAnonymous ? deviceID : currentUser->userId;
}

namespace {
// The timer that every visible cloud operation races.
constexpr double CloudLimitMs = 5000;

// Code 0 marks errors raised in this component; their text is what reaches the log.
ServiceError NotConnected() {
  return {0, "The account service is not connected"};
}

// A missing field reads as empty text, which ValidateInputs then rejects like a field the player
// left blank.
std::string TextOf(const InputField* f) {
  return f ? f->text : std::string();
}

// A cloud number is taken by its text, which must be a signed 32-bit decimal integer.
std::optional<int32_t> ParseInt32(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed: "-5" gives -5, "12.0" stops at the point and is refused, and
  // "2147483648" is out of range. Spaces and a leading plus sign are refused too.
  if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
  return value;
}

// The child's value as a number; a missing or malformed child stops the restore.
Result<int32_t> NumberChild(const DataSnapshot& node, const std::string& name) {
  DataSnapshot child = node.Child(name);
  // Absence and a bad value get separate messages that name the child, so the log shows which part
  // of the record stopped the restore.
  if (!child.Exists()) return ServiceError{0, "The cloud record has no " + name};
  std::optional<int32_t> value = ParseInt32(child.ValueText());
  if (!value) return ServiceError{0, "The cloud record's " + name + " is not a number"};
  return *value;
}

// Text is taken as it stands, so an empty string is a valid value and only a missing child fails.
// SyncData relies on this when it uploads an empty LastLoginDate.
Result<std::string> TextChild(const DataSnapshot& node, const std::string& name) {
  DataSnapshot child = node.Child(name);
  if (!child.Exists()) return ServiceError{0, "The cloud record has no " + name};
  return child.ValueText();
}

// The account service's codes as the sign-up panel's sign-in tells them.
std::string SignUpFailureMessage(const ServiceError& e) {
  // The first two codes share one message, and a code without a case shows the service's own text.
  switch (e.code) {
    case AuthError::Failure:
    case AuthError::InvalidCredential:
      return "Perhaps You Changed Email/Password";
    case AuthError::InvalidEmail:
      return "Invalid Email.";
    case AuthError::WrongPassword:
      return "Email Exits With Different Password.";
    case AuthError::UserNotFound:
      return "Perhaps You Have Changed Email.";
    case AuthError::NetworkRequestFailed:
      return "Internet Connection Error.";
    default:
      return e.message;
  }
}

// ... and as the log-in panel tells them.
std::string LoginFailureMessage(const ServiceError& e) {
  switch (e.code) {
    case AuthError::Failure:
    case AuthError::InvalidCredential:
      return "User Not Found, Please Correct Email/Password";
    case AuthError::InvalidEmail:
      return "Invalid Email.";
    case AuthError::WrongPassword:
      return "Wrong Password.";
    case AuthError::UserNotFound:
      return "User Not Found.";
    case AuthError::NetworkRequestFailed:
      return "Internet Connection Error.";
    default:
      return e.message;
  }
}

// Without a controller the count is 0, so the upload and restore loops skip the song lists and the
// rest of the record still goes through.
int ListEntries(const Controller* c) {
  return c ? static_cast<int>(c->BuyButtons.size()) : 0;
}
// Song keys count from 1, unlike the unlock keys, which count from 0: three star labels give songs
// 1 to 3.
int Songs(const Controller* c) {
  return c ? static_cast<int>(c->HighestStarText.size()) : 0;
}
}  // namespace

Future<void> LoginScript::StartRace(Task<Result<void>> operation) {
  Promise<void> outcome;
  // The operation and the promise are parameters, not captures: a coroutine keeps its parameters
  // in its own frame, while captures would die with this temporary lambda at the end of the
  // statement.
  StartTask([](Task<Result<void>> op, Promise<void> p) -> Task<> {
    // Success and failure both complete the promise, so the future always carries the operation's
    // own result once it ends.
    p.Complete(co_await std::move(op));
  }(std::move(operation), outcome));
  return outcome.GetFuture();
}

// ---- Progress upload ----

void LoginScript::SyncProfileData(const std::string& Difficulty,
                                  std::map<std::string, Json>& userData) {
  for (const char* name : progress::PerDifficultyNames) {
    std::string key = progress::PerDifficulty(name, Difficulty);
    // A counter never set is sent as 0 instead of being left out, because GetAndSetProfileData
    // treats a missing child as a failure.
    userData[key] = Store().GetInt(key, 0);
  }
}

// Builds the complete record first and writes it with a single update. The id is taken by value
// because the coroutine can outlive the caller's string when a race is lost.
Task<Result<void>> LoginScript::SyncData(std::string Id) {
  // The map holds the store as it is at the call; later changes go with the next upload.
  std::map<std::string, Json> userData;
  for (const char* d : progress::Difficulties) SyncProfileData(d, userData);
  LocalStore& store = Store();
  userData[progress::UserName] = store.GetString(progress::UserName, "");
  // Level and RequiredExp have defaults of their own, so a fresh device uploads a starting record
  // and not zeros.
  userData[progress::Level] = store.GetInt(progress::Level, progress::DefaultLevel);
  userData[progress::TotalExp] = store.GetInt(progress::TotalExp, 0);
  userData[progress::RequiredExp] =
      store.GetInt(progress::RequiredExp, progress::DefaultRequiredExp);
  userData[progress::TotalCoins] = store.GetInt(progress::TotalCoins, 0);
  userData[progress::TotalDiamonds] = store.GetInt(progress::TotalDiamonds, 0);
  userData[progress::LastLoginDate] = store.GetString(progress::LastLoginDate, "");
  userData[progress::Streak] = store.GetInt(progress::Streak, 0);
  for (int i = 0; i < ListEntries(Controller); ++i)
    userData[progress::IsUnlocked(i)] = store.GetInt(progress::IsUnlocked(i), 0);
  for (int n = 1; n <= Songs(Controller); ++n) {
    userData[progress::HighestScore(n)] = store.GetInt(progress::HighestScore(n), 0);
    userData[progress::HighestStar(n)] = store.GetInt(progress::HighestStar(n), 0);
  }
  if (!databaseReference) co_return ServiceError{0, "The database is not connected"};
  Future<void> write =
      databaseReference.Child(progress::UsersRoot).Child(Id).UpdateChildrenAsync(userData);
  co_return co_await write;
}

// Uploads the record in one of two ways. With IsSync the player sees the loading panel and then a
// result or an error; without it there is no time limit and a failed write only reaches the log.
Task<> LoginScript::Sync(bool IsSync) {
  // Starting from a failure covers the case without an account: nothing is awaited, and only the
  // visible form shows the error panel.
  Result<void> outcome = NotConnected();
  if (currentUser) {
    std::string id = PlayerId();
    if (IsSync) {
      SetShown(loadingPannel, true);
      Future<void> write = StartRace(SyncData(id));
      Result<int> first = co_await WhenAny(write, engine().Timers().Delay(CloudLimitMs));
      // Index 0 is the write and 1 the timer. A write answered after 1200 ms gives 0 and its own
      // result counts; with no answer by 5000 ms the outcome is a time-out, though the write may
      // still reach the cloud.
      outcome = first.Value() == 0 ? write.Get() : Result<void>(ServiceError{0, "Timed out"});
    } else {
      outcome = co_await SyncData(id);
      if (outcome.Failed()) Log().Error("Upload failed: " + outcome.Error().message);
    }
  }
  if (outcome) {
    SetShown(loadingPannel, false);
    // The player asked for a visible upload and waits for its panel; a silent one only says
    // so in passing, never in the way of the pop-ups.
    if (IsSync || !SyncedToast)
      PanelQueue::ShowIn(*this, DataSyncedPannel);
    else
      SyncedToast->Show("Data Synced");
  } else if (IsSync) {
    SetShown(errorPannel, true);
    SetShown(loadingPannel, false);
  }
}

void LoginScript::Sync() {
  StartTask(Sync(false));
}

// ---- Log-out, account deletion, user-name save ----

void LoginScript::ActiveLogOutPannel() {
  if (currentUser) {
    SetShown(warningPannel, true);
    return;
  }
  // Without an account the record stays on the device; only the choice of how to play goes.
  Store().SetInt(progress::IsLoggedIn, 0);
  // The choice is saved before the scene reloads, since the new Start reads the flag to decide
  // whether to show the method panel.
  Store().Save();
  Scenes().LoadScene(0);
}

void LoginScript::InActiveLogOutPannel() {
  SetShown(warningPannel, false);
}

// Does the cloud half of leaving, and touches neither the local store nor the panels; Logout does
// that once this has succeeded. A log-out uploads first, a deletion removes the node and then the
// account.
Task<Result<void>> LoginScript::PerformLogOut(std::string Action) {
  if (!auth || !currentUser) co_return NotConnected();
  // The id and the guest flag are copied before the first co_await, because currentUser can be
  // reset by PlayOffline while this task is suspended.
  std::string id = PlayerId();
  bool guest = currentUser->isAnonymous;
  if (Action == "LogOut") {
    // The node keeps the last upload: the next sign-in (a guest on this device, or the
    // account anywhere) restores it.
    // An earlier attempt that timed out may have gone on in the background: its upload
    // landed and then the guest account was deleted. Nothing is left to do in the cloud.
    if (guest && !auth->CurrentUser()) co_return Result<void>::Ok();
    Result<void> upload = co_await SyncData(id);
    // A failed upload ends here with the guest account still in place, so progress that never
    // reached the cloud is not given up. For a registered account the upload is the whole job.
    if (upload.Failed() || !guest) co_return upload;
    // A guest account is worth nothing once signed out; its progress belongs to the device.
    co_return co_await auth->DeleteUserAsync();
  }
  if (!databaseReference) co_return ServiceError{0, "The database is not connected"};
  // The node goes before the account: if its removal fails, the account is still there and another
  // attempt can address the same node.
  Result<void> removed =
      co_await databaseReference.Child(progress::UsersRoot).Child(id).RemoveValueAsync();
  if (removed.Failed()) co_return removed;
  co_return co_await auth->DeleteUserAsync();
}

// Local data is wiped only after the cloud half has finished within the limit, so a lost
// connection cannot cost the player the record on the device.
Task<> LoginScript::Logout(std::string Action) {
  SetShown(loadingPannel, true);
  Future<void> done = StartRace(PerformLogOut(Action));
  Result<int> first = co_await WhenAny(done, engine().Timers().Delay(CloudLimitMs));
  // The future is read only when index 0 won, since after a time-out it holds no result yet. A
  // time-out and a failed operation are treated alike.
  if (first.Value() != 0 || done.Get().Failed()) {
    // Nothing is signed out or wiped: the device stays as it was.
    SetShown(loadingPannel, false);
    SetShown(errorPannel, true);
    co_return;
  }
  // A deleted account needs no sign-out of its own, so only the log-out path asks for one.
  if (Action == "LogOut" && auth) auth->SignOut();
  // This also clears the IsLoggedIn flag, so after the reload Start finds 0 and offers the ways to
  // play again.
  Store().DeleteAll();
  Store().Save();
  Scenes().LoadScene(0);
}

Task<Result<void>> LoginScript::SaveUserName(std::string UserName) {
  // Without an account there is nothing to write, and that counts as success: the name simply
  // stays on the device until an upload carries it.
  if (!currentUser) co_return Result<void>::Ok();
  if (!databaseReference) co_return ServiceError{0, "The database is not connected"};
  Future<void> write = databaseReference.Child(progress::UsersRoot)
                           .Child(PlayerId())
                           .Child(progress::UserName)
                           .SetValueAsync(UserName);
  co_return co_await write;
}

// ---- Restore ----

Result<void> LoginScript::GetAndSetProfileData(const std::string& Difficulty,
                                               const DataSnapshot& Data) {
  static constexpr std::array<const char*, 8> order = {
      "TotalStars",   "TotalScore",         "TotalGames",    "TotalWins",
      "HighestScore", "TotalTileDestroyed", "TotalPerfects", "TotalGreats"};
  // All eight are read first, so a bad child leaves this difficulty untouched.
  std::array<int32_t, order.size()> values{};
  for (size_t k = 0; k < order.size(); ++k) {
    Result<int32_t> v = NumberChild(Data, progress::PerDifficulty(order[k], Difficulty));
    if (v.Failed()) return v.Error();
    values[k] = v.Value();
  }
  for (size_t k = 0; k < order.size(); ++k)
    Store().SetInt(progress::PerDifficulty(order[k], Difficulty), values[k]);
  return Result<void>::Ok();
}

// Copies a cloud record into the local store and stops at the first bad child. UserDataManager is
// told to reload only after everything has been written and saved, so it never shows a
// half-restored record from here.
Result<void> LoginScript::HandleLogin(const DataSnapshot& Data) {
  for (const char* d : progress::Difficulties) {
    Result<void> done = GetAndSetProfileData(d, Data);
    if (done.Failed()) return done;
  }
  // The scalars are all read before the lists are written and written only after them.
  Result<std::string> userName = TextChild(Data, progress::UserName);
  if (userName.Failed()) return userName.Error();
  // The same table drives the reading and the writing loop, which keeps each value matched to its
  // key by position.
  static constexpr std::array<const char*, 6> numbers = {
      progress::Level,      progress::TotalExp,      progress::RequiredExp,
      progress::TotalCoins, progress::TotalDiamonds, progress::Streak};
  Result<std::string> lastLogin = TextChild(Data, progress::LastLoginDate);
  if (lastLogin.Failed()) return lastLogin.Error();
  std::array<int32_t, numbers.size()> values{};
  for (size_t k = 0; k < numbers.size(); ++k) {
    Result<int32_t> v = NumberChild(Data, numbers[k]);
    if (v.Failed()) return v.Error();
    values[k] = v.Value();
  }
  LocalStore& store = Store();
  // Entries the cloud lacks keep their local values.
  for (int i = 0; i < ListEntries(Controller); ++i) {
    // An older record may cover fewer entries than the present list: with three stored and five
    // listed, entries 3 and 4 are skipped and not treated as errors.
    if (!Data.Child(progress::IsUnlocked(i)).Exists()) continue;
    Result<int32_t> v = NumberChild(Data, progress::IsUnlocked(i));
    if (v.Failed()) return v.Error();
    store.SetInt(progress::IsUnlocked(i), v.Value());
  }
  for (int n = 1; n <= Songs(Controller); ++n) {
    // The star entry stands for the pair, because SyncData writes score and star together. Once it
    // exists, a missing score means a damaged record and stops the restore.
    if (!Data.Child(progress::HighestStar(n)).Exists()) continue;
    Result<int32_t> score = NumberChild(Data, progress::HighestScore(n));
    if (score.Failed()) return score.Error();
    store.SetInt(progress::HighestScore(n), score.Value());
    Result<int32_t> stars = NumberChild(Data, progress::HighestStar(n));
    if (stars.Failed()) return stars.Error();
    store.SetInt(progress::HighestStar(n), stars.Value());
  }
  store.SetString(progress::UserName, userName.Value());
  store.SetString(progress::LastLoginDate, lastLogin.Value());
  for (size_t k = 0; k < numbers.size(); ++k) store.SetInt(numbers[k], values[k]);
  store.Save();
  if (UserDataManager) UserDataManager->GetPlayerData();
  return Result<void>::Ok();
}

// Decides which side wins at sign-in: an existing cloud record replaces the local values, while a
// node without a name receives the local ones.
Task<Result<void>> LoginScript::GetAndSetData(DataSnapshot Data) {
  // A node holds a record when it has a name; anything else in it is overwritten below.
  if (Data.Child(progress::UserName).Exists()) {
    Result<void> restored = HandleLogin(Data);
    if (restored.Failed()) co_return restored;
  } else {
    // The prompt stores a name first, so the node holds a record from the upload on.
    if (profileManager) profileManager->ShowInputField();
    // PlayerId names the node that RestoreFrom has just read: the device for a guest, the
    // account's user id otherwise.
    Result<void> uploaded = co_await SyncData(PlayerId());
    if (uploaded.Failed()) {
      // The sign-in failed and its panel stays on top; the prompt comes again with the next
      // try (the generated name is stored already).
      if (profileManager) profileManager->HideInputField();
      co_return uploaded;
    }
  }
  // Reached only with a record in the cloud, whether restored or newly uploaded, so from here on a
  // manual upload makes sense.
  SetShown(SyncDataButton, true);
  co_return Result<void>::Ok();
}

Task<Result<void>> LoginScript::RestoreFrom(std::string Id) {
  if (!databaseReference) co_return ServiceError{0, "The database is not connected"};
  Result<DataSnapshot> node =
      co_await databaseReference.Child(progress::UsersRoot).Child(Id).GetValueAsync();
  // A failed read must not look like an empty node, or GetAndSetData would upload local values
  // over a record that merely could not be fetched.
  if (node.Failed()) co_return node.Error();
  co_return co_await GetAndSetData(node.Value());
}

void LoginScript::ShowRestoreFailure(Text* message) {
  // The panel stays for another try; its line no longer claims that something is loading.
  SetText(message, "Please Provide Details");
  SetShown(errorPannel, true);
}

void LoginScript::CloseSignInPanels() {
  // The player may have gone back to the method choice while the sign-in was under way: the
  // signed-in home screen shows no account panel at all.
  SetShown(loginPanel, false);
  SetShown(signUpPanel, false);
  SetShown(loginMethodPanel, false);
}

// Call this only after RestoreFrom has succeeded: the daily check and the song buttons then start
// from the restored store, and the flag is not set for a sign-in that failed halfway.
void LoginScript::CompleteSignIn() {
  Store().SetInt(progress::IsLoggedIn, 1);
  Store().Save();
  if (DailyRewardManager) DailyRewardManager->CheckLastLogin();
  if (Controller) Controller->InitializeButtons();
}

// ---- Sign-up and e-mail verification ----

Task<> LoginScript::SendVerificationMail() {
  // The fields are copied before any wait, so edits made while the service answers do not affect
  // this attempt.
  std::string confirmation = TextOf(signUpConfirmPass);
  std::string email = TextOf(signUpEmail);
  std::string password = TextOf(signUpPassword);
  if (!ValidateInputs(email, password)) co_return;
  // Compared here because the account service receives only one password and could not notice a
  // typing error.
  if (password != confirmation) {
    SetText(signUpMessage, "Passwords MisMatched!");
    co_return;
  }
  co_await CreateUser(email, password);
}

Task<> LoginScript::CreateUser(std::string email, std::string password) {
  SetText(signUpMessage, "Loading...");
  if (!auth) {
    Log().Error("Account creation failed: " + NotConnected().message);
    co_return;
  }
  Result<AuthUser> created = co_await auth->CreateUserWithEmailAndPasswordAsync(email, password);
  if (created) {
    // The new user is kept although the address is unverified, since SendEmail needs a current
    // user. IsLoggedIn stays untouched, so this is not yet a finished sign-in.
    currentUser = created.Value();
    SetText(signUpMessage, "Sending Verification Mail...");
    co_await SendEmail(email);
    if (signUpButton) signUpButton->interactable = true;
    co_return;
  }
  const ServiceError& error = created.Error();
  switch (error.code) {
    case AuthError::EmailAlreadyInUse:
      // The address has an account: it may be the one this device created earlier.
      if (!currentUser) {
        SetText(signUpMessage,
                "Email Already Used In Another Account Please Log In Or Use Another Email.");
      } else if (currentUser->email != email) {
        SetText(signUpMessage,
                "Email Already Exists Please Login Or Create Account With Another Email!");
        if (signUpButton) signUpButton->interactable = false;
      } else if (!currentUser->isEmailVerified) {
        co_await SendEmail(email);
        if (signUpButton) signUpButton->interactable = true;
      } else if (signUpButton) {
        signUpButton->interactable = true;
      }
      break;
    case AuthError::InvalidEmail:
      SetText(signUpMessage, "Invalid Email.");
      break;
    case AuthError::NetworkRequestFailed:
      SetText(signUpMessage, "Internet Connection Error.");
      break;
    case AuthError::WeakPassword:
      SetText(signUpMessage, "Please Set A Strong Password.");
      break;
    default:
      SetText(signUpMessage, error.message);
      break;
  }
}

// The address is used only in the message. The service call takes none and works for its signed-in
// user, which is why both auth and currentUser are needed.
Task<> LoginScript::SendEmail(std::string email) {
  Result<void> sent = NotConnected();
  if (auth && currentUser) sent = co_await auth->SendEmailVerificationAsync();
  if (sent) {
    std::string message = "Verification Email Sent to " + email + ", Please Verify!";
    SetText(loginMessage, message);
    SetText(signUpMessage, message);
    // Hidden once a mail is out, so the log-in panel does not invite another press; the next
    // unverified log-in shows it again.
    SetShown(loginVarifyButton, false);
    co_return;
  }
  SetText(signUpMessage, "Verification Email Already Sent, Please Varify!");
  SetText(loginMessage, "Verification Email Already Sent, Please Varify!");
  if (signUpButton) signUpButton->interactable = true;
}

Task<> LoginScript::SignUp() {
  std::string confirmation = TextOf(signUpConfirmPass);
  std::string email = TextOf(signUpEmail);
  std::string password = TextOf(signUpPassword);
  SetText(signUpMessage, "Loading...");
  // On a failed check ValidateInputs replaces the "Loading..." line with its own message, so
  // nothing else has to be reset here.
  if (!ValidateInputs(email, password)) co_return;
  if (password != confirmation) {
    SetText(signUpMessage, "Passwords MisMatched!");
    co_return;
  }
  if (!auth) {
    Log().Error("Sign-in failed: " + NotConnected().message);
    co_return;
  }
  Result<AuthUser> signedIn = co_await auth->SignInWithEmailAndPasswordAsync(email, password);
  if (signedIn.Failed()) {
    SetText(signUpMessage, SignUpFailureMessage(signedIn.Error()));
    co_return;
  }
  // Stored before the verification test, so that a later request for a mail from this panel finds
  // the user.
  currentUser = signedIn.Value();
  if (!currentUser->isEmailVerified) {
    SetText(signUpMessage, "Please Verify Email First!");
    co_return;
  }
  // Only a verified account gets this far, so an unverified one neither reads nor creates a cloud
  // record.
  Result<void> restored = co_await RestoreFrom(currentUser->userId);
  if (restored.Failed()) {
    Log().Error("Sign-in failed: " + restored.Error().message);
    ShowRestoreFailure(signUpMessage);
    co_return;
  }
  // The flag, daily check and buttons are settled while the panels still cover the home screen.
  CompleteSignIn();
  CloseSignInPanels();
}

// ---- Sign-in ----

Task<> LoginScript::Login() {
  // This attempt's address, for the verify button.
  std::string email = TextOf(loginEmail);
  std::string password = TextOf(loginPassword);
  SetText(loginMessage, "Loading...");
  if (!ValidateInputs(email, password)) co_return;
  if (!auth) {
    Log().Error("Sign-in failed: " + NotConnected().message);
    co_return;
  }
  Result<AuthUser> signedIn = co_await auth->SignInWithEmailAndPasswordAsync(email, password);
  if (signedIn.Failed()) {
    SetText(loginMessage, LoginFailureMessage(signedIn.Error()));
    co_return;
  }
  currentUser = signedIn.Value();
  if (!currentUser->isEmailVerified) {
    SetText(loginMessage, "Email Not Varified!");
    // The verify button appears only in this case, when there is a signed-in user to whom a mail
    // can be sent.
    SetShown(loginVarifyButton, true);
    if (loginVarifyButton) {
      // One action at a time: a press sends one mail, for the latest unverified attempt.
      loginVarifyButton->RemoveAllListeners();
      // The address is captured by value because the press comes after this coroutine has ended
      // and its locals are gone.
      loginVarifyButton->AddListener([this, email] { StartTask(SendEmail(email)); });
    }
    co_return;
  }
  Result<void> restored = co_await RestoreFrom(currentUser->userId);
  if (restored.Failed()) {
    Log().Error("Sign-in failed: " + restored.Error().message);
    ShowRestoreFailure(loginMessage);
    co_return;
  }
  CompleteSignIn();
  CloseSignInPanels();
}

// Signs in a guest under the loading panel, which each way out hides again. There is no address to
// verify, so the restore follows directly.
Task<> LoginScript::SignInAnonymously() {
  SetShown(loadingPannel, true);
  Result<void> outcome = NotConnected();
  if (auth) {
    Result<AuthUser> signedIn = co_await auth->SignInAnonymouslyAsync();
    if (signedIn) {
      currentUser = signedIn.Value();
      // Guest progress belongs to the device, whichever anonymous account holds it.
      outcome = co_await RestoreFrom(deviceID);
    } else {
      // The service's own error replaces the default one, but both lead to the same error panel.
      outcome = signedIn.Error();
    }
  }
  // One exit handles a missing connection, a refused sign-in and a failed restore. The method
  // panel stays open beneath, so the player can choose again.
  if (outcome.Failed()) {
    SetShown(errorPannel, true);
    SetShown(loadingPannel, false);
    co_return;
  }
  CompleteSignIn();
  SetShown(loginMethodPanel, false);
  SetShown(loadingPannel, false);
}

}  // namespace tf
