#pragma once
// The JSON value type of arguments and results. Insertion-ordered so that an
// envelope reads in the order its command built it.
#include <nlohmann/json.hpp>

namespace tembro {
using Json = nlohmann::ordered_json;
}  // namespace tembro
