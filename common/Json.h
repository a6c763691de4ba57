#pragma once
// The JSON type that the engine, the game and the cloud service share (nlohmann::json).
#include <nlohmann/json.hpp>

namespace tf {
using Json = nlohmann::json;
}
