// Info.plist dictionaries, XML or binary, as the bundle reader reads them.
// Check: every name it returns is text without a NUL byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "finding.h"
#include "platform/shared/bundles.h"

namespace {

void checkName(const std::optional<std::string>& s) {
  if (s) tembro::fuzz::check(s->find('\0') == std::string::npos, "a bundle string holds a NUL byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string plist(reinterpret_cast<const char*>(data), size);
  tembro::x11::AppBundle bundle = tembro::x11::appBundleFromPlist(plist);
  checkName(bundle.info.displayName);
  checkName(bundle.info.name);
  checkName(bundle.info.identifier);
  checkName(bundle.executable);
  return 0;
}
