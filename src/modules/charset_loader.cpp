// The helper's converters: tembro-charset.so, loaded the first time text
// in a legacy character set is read. ICU's converter framework relocates
// some 17 KiB of pointers, which no other command then pays for.
#include <new>

#include "cli/error.h"
#include "modules/module.h"
#include "platform/charset.h"

namespace tembro::charset {
namespace {

using Entry = int(const char* charset, const char* bytes, std::size_t size, std::string& out) noexcept;
constexpr const char* kObject = "tembro-charset.so";

struct Object {
  Object() : module(kObject), entry(reinterpret_cast<Entry*>(module.symbol("tembro_charset_to_utf8_v1"))) {}
  modules::Module module;
  Entry* entry;
};

}  // namespace

std::optional<std::string> toUtf8(std::string_view bytes, const char* charset) {
  static const Object object;  // never unloaded
  if (!object.module) throw HelperError{"internal", object.module.error()};
  if (!object.entry) {
    throw HelperError{"internal", "The helper's " + std::string(kObject) + " doesn't belong to this version of the helper."};
  }
  std::string out;
  switch (object.entry(charset, bytes.data(), bytes.size(), out)) {
    case 0: return out;
    case 1: return std::nullopt;
    default: throw std::bad_alloc();
  }
}

}  // namespace tembro::charset
