#pragma once
#include "platform/task/Task.h"

namespace tf {

class Component;

// Waits for the account service's start-up check: true when the services can be used. A failed
// check is logged; a service that is merely unavailable is not an error.
Task<bool> BackendAvailable(const Component& component);

}  // namespace tf
