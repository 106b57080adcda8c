// The entry point of tembro-charset.so: ICU's converters for the helper.
#include <cstddef>
#include <string>

#include "platform/charset.h"

// 0: converted into `out`; 1: the set is unknown or the text not
// convertible; 2: out of memory.
extern "C" __attribute__((visibility("default"))) int tembro_charset_to_utf8_v1(const char* charset, const char* bytes,
                                                                             std::size_t size,
                                                                             std::string& out) noexcept {
  try {
    auto converted = tembro::charset::toUtf8(std::string_view(bytes, size), charset);
    if (!converted) return 1;
    out = std::move(*converted);
    return 0;
  } catch (...) {
    return 2;
  }
}
