// sway's layout tree, read as parser events into the views the desktop
// commands list. Check: it is refused exactly when the text is not one
// JSON document, and what it gives is consistent (the front-to-back order
// names each on-screen view once, and nothing else).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "cli/json.h"
#include "finding.h"
#include "platform/wayland/sway.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = tembro::wayland::readTree(text);
  tembro::fuzz::check(tree.has_value() == tembro::Json::accept(text), "a reply refused or taken against the parser");
  if (!tree) return 0;
  std::set<std::size_t> seen;
  for (std::size_t i : tree->frontToBack) {
    tembro::fuzz::check(i < tree->views.size(), "an order past the views");
    tembro::fuzz::check(tree->views[i].onScreen, "an off-screen view in the order");
    tembro::fuzz::check(seen.insert(i).second, "a view twice in the order");
  }
  std::size_t onScreen = 0;
  for (const auto& v : tree->views) onScreen += v.onScreen;
  tembro::fuzz::check(onScreen == seen.size(), "an on-screen view left out of the order");
  return 0;
}
