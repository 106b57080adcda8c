#pragma once
// Text in a legacy character set (a vCard's CHARSET, a UTF-16 export, X11's
// COMPOUND_TEXT) as UTF-8, through ICU's converters. The helper itself
// reaches them in tembro-charset.so, which only such text loads.
#include <optional>
#include <string>
#include <string_view>

namespace tembro::charset {

// `bytes` in the named set (any name ICU knows) as UTF-8; a byte sequence
// that is no character becomes U+FFFD or the set's substitute. nullopt when
// the set is unknown or the text cannot be converted. In the helper, a
// missing converter object is a HelperError ("internal").
std::optional<std::string> toUtf8(std::string_view bytes, const char* charset);

}  // namespace tembro::charset
