// The envelope writer over results built from arbitrary strings (any bytes)
// and numbers (any double, NaN and infinities included), nested. Checks: one
// line, a JSON object that reads back with "ok" first; a non-finite number
// gives the fallback envelope, and nothing else does; the direct writer of
// large answers writes every text and key as the envelope writer does.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/envelope.h"
#include "cli/json_text.h"
#include "finding.h"

using tembro::Json;
using tembro::fuzz::check;

namespace {

bool hasNonFinite(const Json& v) {
  if (v.is_number_float()) return !std::isfinite(v.get<double>());
  if (v.is_structured()) {
    for (const Json& child : v) {
      if (hasNonFinite(child)) return true;
    }
  }
  return false;
}

Json value(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth > 3 ? 4 : 6)) {
    case 0: return in.ConsumeRandomLengthString(256);
    case 1: return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());  // NaN and infinities too
    case 2: return in.ConsumeIntegral<std::int64_t>();
    case 3: return in.ConsumeBool();
    case 4: return nullptr;
    case 5: {
      Json array = Json::array();
      for (int i = in.ConsumeIntegralInRange<int>(0, 4); i > 0; --i) array.push_back(value(in, depth + 1));
      return array;
    }
    default: {
      Json object = Json::object();
      for (int i = in.ConsumeIntegralInRange<int>(0, 4); i > 0; --i) {
        object[in.ConsumeRandomLengthString(32)] = value(in, depth + 1);
      }
      return object;
    }
  }
}

// Every text and key of the tree, written by the direct writer, as the
// envelope writer writes it.
void checkTexts(const Json& v) {
  auto same = [](const std::string& s) {
    tembro::LargeString direct;
    tembro::appendJsonString(direct, s);
    check(std::string_view(direct) == Json(s).dump(-1, ' ', false, Json::error_handler_t::replace), "the direct writer differs");
  };
  if (v.is_string()) same(v.get_ref<const std::string&>());
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      same(it.key());
      checkTexts(it.value());
    }
  } else if (v.is_array()) {
    for (const Json& child : v) checkTexts(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Json result = Json::object();
  if (in.ConsumeBool()) result["ok"] = in.ConsumeBool();
  while (in.remaining_bytes() > 0 && result.size() < 16) {
    // Only the failure form supplies "ok", and always as a boolean.
    std::string key = in.ConsumeRandomLengthString(32);
    if (key != "ok") result[key] = value(in, 0);
  }

  checkTexts(result);
  const std::string bytes = tembro::envelopeBytes(result);
  check(bytes.find('\n') == std::string::npos, "envelope spans lines");
  if (hasNonFinite(result)) {
    check(bytes == tembro::kFallbackEnvelope, "a non-finite number written");
    return 0;
  }
  check(bytes != tembro::kFallbackEnvelope, "a writable result fell back");
  Json back = Json::parse(bytes, nullptr, false);
  check(back.is_object(), "envelope does not read back as an object");
  check(!back.empty() && back.begin().key() == "ok" && back.begin()->is_boolean(), "envelope does not start with ok");
  return 0;
}
