#pragma once
// The engine's name for the shared JSON type.
#include "common/Json.h"
