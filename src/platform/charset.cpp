/*
 * Converts in two passes over the same bytes, the first measuring the UTF-8 length and the second
 * filling a string of that size.
 */
#include "platform/charset.h"

#include <unicode/ucnv.h>

#include <cstdint>

namespace tembro::charset {

std::optional<std::string> toUtf8(std::string_view bytes, const char* charset) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto length = static_cast<int32_t>(bytes.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = ucnv_convert("UTF-8", charset, nullptr, 0, bytes.data(), length, &status);
  // Overflow is expected with no output buffer: byte E9 in ISO-8859-1 overflows with needed at 2.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  ucnv_convert("UTF-8", charset, out.data(), needed, bytes.data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace tembro::charset
