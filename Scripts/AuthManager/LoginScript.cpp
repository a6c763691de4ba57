#include "Scripts/AuthManager/LoginScript.h"

#include "Scripts/AuthManager/UserDataManager.h"
#include "Scripts/MusicSelectorScripts/Controller.h"
#include "Scripts/MusicSelectorScripts/DailyRewardManager.h"
#include "Scripts/MusicSelectorScripts/ProfileManager.h"
#include "Scripts/ProgressKeys.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/log/PlatformLog.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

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
  t.Field("SyncDataButton", &LoginScript::SyncDataButton);
  t.Field("DataSyncedOKButton", &LoginScript::DataSyncedOKButton);
  // For bindings of other parts of the scene (the please-log-in panel's button).
  t.Method("ActiveLogOutPannel", &LoginScript::ActiveLogOutPannel);
  t.Method("HideErrorPannel", &LoginScript::HideErrorPannel);
}

namespace {
void SetShown(GameObject* o, bool shown) {
  if (o) o->SetActive(shown);
}
void SetShown(Component* c, bool shown) {
  if (c) c->gameObject->SetActive(shown);
}
void SetText(Text* t, const std::string& text) {
  if (t) t->text = text;
}
void OnClick(Button* b, std::function<void()> action) {
  if (b) b->AddListener(std::move(action));
}
}  // namespace

void LoginScript::Start() {
  profileManager = FindObjectOfType<tf::ProfileManager>();
  UserDataManager = FindObjectOfType<tf::UserDataManager>();
  Controller = FindObjectOfType<tf::Controller>();
  DailyRewardManager = FindObjectOfType<tf::DailyRewardManager>();
  deviceID = Device().DeviceUniqueIdentifier();
  SetupButtonListeners();
  StartTask(InitializeBackend());
  if (Store().GetInt(progress::IsLoggedIn, 0) != 0)
    Invoke(&LoginScript::Sync, 1);
  else
    SetShown(loginMethodPanel, true);
}

void LoginScript::SetupButtonListeners() {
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
  OnClick(LogOutButton, [this] { StartTask(Logout("LogOut")); });
  OnClick(DeleteAccountButton, [this] { StartTask(Logout("Delete Account")); });
  OnClick(LogOutCancelButton, [this] { InActiveLogOutPannel(); });
  OnClick(TogglePasswordVisibilityButton,
          [this] { TogglePasswordVisibility(signUpPassword, TogglePassText); });
  OnClick(ToggleConfirmPasswordVisibilityButton,
          [this] { TogglePasswordVisibility(signUpConfirmPass, ToggleConfPassText); });
  OnClick(ToggleLoginPasswordVisibilityButton,
          [this] { TogglePasswordVisibility(loginPassword, ToggleLoginPassText); });
  OnClick(SyncDataButton, [this] { StartTask(Sync(true)); });
  OnClick(DataSyncedOKButton, [this] { HideDataSyncedPannel(); });
  // loginVarifyButton is bound by the e-mail sign-in when it meets an unverified account.
}

Task<> LoginScript::InitializeBackend() {
  Result<DependencyStatus> status = co_await Auth().CheckAndFixDependenciesAsync();
  if (status.Failed()) {
    Log().Error("Service start-up failed: " + status.Error().message);
    co_return;
  }
  if (status.Value() != DependencyStatus::Available) co_return;
  auth = &Auth();
  currentUser = auth->CurrentUser();
  databaseReference = Database().RootReference();
  if (!currentUser) SetShown(SyncDataButton, false);
}

void LoginScript::SwitchPanel(GameObject* activePanel) {
  if (signUpButton) signUpButton->interactable = false;
  SetShown(loginMethodPanel, false);
  SetShown(loginPanel, false);
  SetShown(signUpPanel, false);
  SetShown(activePanel, true);
  SetText(signUpMessage, "Please Provide Details");
  SetText(loginMessage, "Please Provide Details");
}

bool LoginScript::ValidateInputs(const std::string& email, const std::string& password) {
  // Only emptiness is checked here; the account service judges the address and the password.
  std::string message;
  if (email.empty())
    message = "Email Can't Be Empty!";
  else if (password.empty())
    message = "Password Can't Be Empty!";
  else
    return true;
  SetText(loginMessage, message);
  SetText(signUpMessage, message);
  return false;
}

void LoginScript::TogglePasswordVisibility(InputField* PasswordInput, Text* ToggleText) {
  if (!PasswordInput || !ToggleText) return;
  // The label names what the next press does.
  if (ToggleText->text == "Show") {
    PasswordInput->contentType = "standard";
    ToggleText->text = "Hide";
  } else {
    PasswordInput->contentType = "password";
    ToggleText->text = "Show";
  }
  PasswordInput->ForceLabelUpdate();
}

void LoginScript::HideErrorPannel() {
  SetShown(errorPannel, false);
}

void LoginScript::HideDataSyncedPannel() {
  SetShown(DataSyncedPannel, false);
}

void LoginScript::PlayOffline() {
  if (Store().GetString(progress::UserName, "").empty()) {
    if (profileManager) profileManager->ShowInputField();
  } else if (UserDataManager) {
    UserDataManager->GetPlayerData();
  }
  Store().SetInt(progress::IsLoggedIn, 1);
  Store().Save();
  if (DailyRewardManager) DailyRewardManager->CheckLastLogin();
  if (Controller) Controller->InitializeButtons();
  SetShown(loginMethodPanel, false);
}

std::string LoginScript::PlayerId() const {
  return currentUser->isAnonymous ? deviceID : currentUser->userId;
}

Task<> LoginScript::Sync(bool IsSync) {
  if (!currentUser) {
    // Offline play, or the services not (yet) connected: there is no node to write to.
    if (IsSync) SetShown(errorPannel, true);
    co_return;
  }
  // The upload of the record for a signed-in player comes with the account operations.
  co_return;
}

void LoginScript::Sync() {
  StartTask(Sync(false));
}

void LoginScript::ActiveLogOutPannel() {
  if (currentUser) {
    SetShown(warningPannel, true);
    return;
  }
  // Without an account the record stays on the device; only the choice of how to play goes.
  Store().SetInt(progress::IsLoggedIn, 0);
  Store().Save();
  Scenes().LoadScene(0);
}

void LoginScript::InActiveLogOutPannel() {
  SetShown(warningPannel, false);
}

Task<> LoginScript::Logout(std::string) {
  co_return;
}

Task<Result<void>> LoginScript::SaveUserName(std::string UserName) {
  if (!currentUser) co_return Result<void>::Ok();
  if (!databaseReference) co_return ServiceError{0, "The database is not connected"};
  Future<void> write = databaseReference.Child(progress::UsersRoot)
                           .Child(PlayerId())
                           .Child(progress::UserName)
                           .SetValueAsync(UserName);
  co_return co_await write;
}

namespace {
std::string TextOf(const InputField* f) {
  return f ? f->text : std::string();
}
}  // namespace

Task<> LoginScript::SignUp() {
  std::string confirmation = TextOf(signUpConfirmPass);
  std::string email = TextOf(signUpEmail);
  std::string password = TextOf(signUpPassword);
  SetText(signUpMessage, "Loading...");
  if (!ValidateInputs(email, password)) co_return;
  if (password != confirmation) {
    SetText(signUpMessage, "Passwords MisMatched!");
    co_return;
  }
  // The sign-in itself comes with the account operations.
}

Task<> LoginScript::Login() {
  std::string email = TextOf(loginEmail);
  std::string password = TextOf(loginPassword);
  SetText(loginMessage, "Loading...");
  if (!ValidateInputs(email, password)) co_return;
  // The sign-in itself comes with the account operations.
}

Task<> LoginScript::SignInAnonymously() {
  co_return;
}

Task<> LoginScript::SendVerificationMail() {
  std::string confirmation = TextOf(signUpConfirmPass);
  std::string email = TextOf(signUpEmail);
  std::string password = TextOf(signUpPassword);
  if (!ValidateInputs(email, password)) co_return;
  if (password != confirmation) {
    SetText(signUpMessage, "Passwords MisMatched!");
    co_return;
  }
  // The account creation comes with the account operations.
}

}  // namespace tf
