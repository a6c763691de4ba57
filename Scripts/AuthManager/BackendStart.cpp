/*
 * Turns the start-up check's failure or status into one yes-or-no answer.
 */
#include "Scripts/AuthManager/BackendStart.h"

#include "platform/log/PlatformLog.h"
#include "platform/scene/Component.h"
#include "platform/services/AuthService.h"

namespace tf {

// The component is held by reference across the co_await, so it must outlive the task.
Task<bool> BackendAvailable(const Component& component) {
  Result<DependencyStatus> status = co_await component.Auth().CheckAndFixDependenciesAsync();
  if (status.Failed()) {
    component.Log().Error("Service start-up failed: " + status.Error().message);
    co_return false;
  }
  co_return status.Value() == DependencyStatus::Available;
}

}  // namespace tf
