#pragma once
#include <string>
#include <string_view>

#include "cli/json.h"

namespace tembro {

// Written byte for byte when a result cannot be serialised.
inline constexpr std::string_view kFallbackEnvelope =
    R"({"ok":false,"code":"internal","message":"bad output"})";

// The success envelope's bytes (without the line feed): "ok" true unless the
// map already has "ok", compact, UTF-8. Whole numbers are written without a
// fraction; text that is not valid UTF-8 is repaired with U+FFFD; a
// non-finite number or a non-object result gives the fallback envelope.
std::string envelopeBytes(Json result);

// The failure form: exactly "ok" false, "code" and "message".
Json failure(const std::string& code, const std::string& message);

// Writes an envelope's bytes and the line feed to descriptor 1. Write
// errors are not reported: there is no channel left.
void writeEnvelopeBytes(std::string_view bytes);

}  // namespace tembro
