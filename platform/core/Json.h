#pragma once
#include <nlohmann/json.hpp>

namespace tf {
using Json = nlohmann::json;
}
