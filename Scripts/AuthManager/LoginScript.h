#pragma once
#include <map>
#include <optional>
#include <string>

#include "platform/scene/ComponentRegistry.h"
#include "platform/services/AuthService.h"
#include "platform/services/CloudDatabase.h"
#include "platform/task/Future.h"
#include "platform/task/Task.h"

namespace tf {

class Button;
class Controller;
class DailyRewardManager;
class InputField;
class ProfileManager;
class Text;
class Toast;
class UserDataManager;

// The home scene's account component: how to play on this device, the account panels, the
// connection to the hosted services and the uploads of the progress record.
class LoginScript : public Component {
 public:
  static void Reflect(TypeBuilder<LoginScript>& t);
  void Start() override;

  void SetupButtonListeners();
  void SwitchPanel(GameObject* activePanel);
  bool ValidateInputs(const std::string& email, const std::string& password);
  void TogglePasswordVisibility(InputField* PasswordInput, Text* ToggleText);
  void HideErrorPannel();
  void PlayOffline();

  Task<> Sync(bool IsSync);
  // The start-up upload is a delayed call by name, which takes no argument: the silent form.
  void Sync();
  void ActiveLogOutPannel();
  void InActiveLogOutPannel();
  Task<> Logout(std::string Action);
  Task<Result<void>> SaveUserName(std::string UserName);

  Task<> SignUp();
  Task<> Login();
  Task<> SignInAnonymously();
  Task<> SendVerificationMail();

  std::optional<AuthUser> currentUser;
  DatabaseReference databaseReference;
  InputField* signUpEmail = nullptr;
  InputField* signUpPassword = nullptr;
  InputField* signUpConfirmPass = nullptr;
  InputField* loginEmail = nullptr;
  InputField* loginPassword = nullptr;
  Text* loginMessage = nullptr;
  Text* signUpMessage = nullptr;
  Button* signUpButton = nullptr;
  Button* loginButton = nullptr;
  Button* guestLoginButton = nullptr;
  Button* EmailPasswordLoginButton = nullptr;
  Button* PlayOfflineButton = nullptr;
  Button* signUpPanelButton = nullptr;
  Button* loginPanelButton = nullptr;
  Button* verificationMailButton = nullptr;
  Button* loginVarifyButton = nullptr;
  Button* TogglePasswordVisibilityButton = nullptr;
  Button* ToggleConfirmPasswordVisibilityButton = nullptr;
  Button* ToggleLoginPasswordVisibilityButton = nullptr;
  Text* TogglePassText = nullptr;
  Text* ToggleConfPassText = nullptr;
  Text* ToggleLoginPassText = nullptr;
  Button* loginCancelButton = nullptr;
  Button* signUpCancelButton = nullptr;
  Button* logoutButton = nullptr;
  Button* OkButton = nullptr;
  Button* LogOutCancelButton = nullptr;
  Button* LogOutButton = nullptr;
  Button* DeleteAccountButton = nullptr;
  GameObject* loginPanel = nullptr;
  GameObject* signUpPanel = nullptr;
  GameObject* loginMethodPanel = nullptr;
  GameObject* loadingPannel = nullptr;
  GameObject* errorPannel = nullptr;
  GameObject* warningPannel = nullptr;
  GameObject* DataSyncedPannel = nullptr;
  // The silent upload's "Data Synced" notice.
  Toast* SyncedToast = nullptr;
  Button* SyncDataButton = nullptr;
  Button* DataSyncedOKButton = nullptr;
  std::string deviceID;

 private:
  Task<> InitializeBackend();
  void HideDataSyncedPannel();
  std::string PlayerId() const;

  Task<> CreateUser(std::string email, std::string password);
  Task<> SendEmail(std::string email);
  Task<Result<void>> GetAndSetData(DataSnapshot Data);
  Result<void> HandleLogin(const DataSnapshot& Data);
  Result<void> GetAndSetProfileData(const std::string& Difficulty, const DataSnapshot& Data);
  Task<Result<void>> SyncData(std::string Id);
  void SyncProfileData(const std::string& Difficulty, std::map<std::string, Json>& userData);
  Task<Result<void>> PerformLogOut(std::string Action);
  // Reads "Users"/<id> once.
  // Reads the player's node and restores from it (or makes it the first cloud copy).
  Task<Result<void>> RestoreFrom(std::string Id);
  // The end of every sign-in: the device is decided, then the daily check and the song list.
  void CompleteSignIn();
  void CloseSignInPanels();
  void ShowRestoreFailure(Text* message);
  // Runs an operation as a task of this component and hands back its outcome as a future, so
  // that it can race a timer; the loser keeps running and its outcome reaches no one.
  Future<void> StartRace(Task<Result<void>> operation);

  AuthService* auth = nullptr;
  // The member names follow the types they hold, hence the qualified types.
  tf::ProfileManager* profileManager = nullptr;
  tf::UserDataManager* UserDataManager = nullptr;
  tf::DailyRewardManager* DailyRewardManager = nullptr;
  tf::Controller* Controller = nullptr;
};

}  // namespace tf
