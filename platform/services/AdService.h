#pragma once
#include <memory>
#include <string>

namespace tf {

// Listeners are scene components that may be gone when a callback arrives; the service asks
// each one for its lifetime token and skips callbacks to the dead.
class AdListenerLifetime {
 public:
  virtual ~AdListenerLifetime() = default;
  virtual std::weak_ptr<int> ListenerLifetime() const = 0;
};

class AdInitializationListener : public virtual AdListenerLifetime {
 public:
  virtual void OnInitializationComplete() = 0;
  virtual void OnInitializationFailed(int error, const std::string& message) = 0;
};

class AdLoadListener : public virtual AdListenerLifetime {
 public:
  virtual void OnAdLoaded(const std::string& adUnitId) = 0;
  virtual void OnAdFailedToLoad(const std::string& adUnitId, int error,
                                const std::string& message) = 0;
};

enum class AdCompletionState { Completed, Skipped, Unknown };

class AdShowListener : public virtual AdListenerLifetime {
 public:
  virtual void OnShowFailure(const std::string& adUnitId, int error, const std::string& message) = 0;
  virtual void OnShowStart(const std::string& adUnitId) = 0;
  virtual void OnShowClick(const std::string& adUnitId) = 0;
  virtual void OnShowComplete(const std::string& adUnitId, AdCompletionState state) = 0;
};

// The advertising service: initialised once per run of the application. Callbacks arrive
// later, on the main thread.
class AdService {
 public:
  virtual ~AdService() = default;
  virtual void Initialize(const std::string& gameId, bool testMode,
                          AdInitializationListener* listener) = 0;
  virtual bool IsInitialized() const = 0;
  virtual bool IsSupported() const = 0;
  virtual bool IsShowing() const = 0;
  virtual void Load(const std::string& adUnitId, AdLoadListener* listener) = 0;
  virtual void Show(const std::string& adUnitId, AdShowListener* listener) = 0;
};

}  // namespace tf
