// findApp: a path, then a bundle identifier, then a bundle name in the
// search folders, then the name of a running application.
#include <algorithm>
#include <array>
#include <string_view>

#include "desktop/records.h"
#include "text/text.h"

namespace tembro::desktop {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> findApp(Context& ctx, const std::string& name) {
  Files& files = ctx.platform.files();
  Desktop& desktop = ctx.platform.desktop();
  // No application is named with a control character, and a NUL would cut
  // the path short where the system reads it ("/etc/passwd\0.app").
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  if (name.starts_with('/')) {
    if (endsWith(name, ".app") && files.exists(name)) return name;
    return std::nullopt;
  }
  if (auto path = desktop.applicationPathForBundleIdentifier(name)) return path;

  // Only ASCII lower-cases to ".app", so the suffix is four bytes.
  const std::string lowered = text::toLower(name);
  const std::string base = endsWith(lowered, ".app") ? name.substr(0, name.size() - 4) : name;
  const std::string lowerBase = text::toLower(base);
  const std::string wanted = lowerBase + ".app";
  const std::array<std::string, 6> folders = {
      "/Applications",
      "/Applications/Utilities",
      "/System/Applications",
      "/System/Applications/Utilities",
      files.homeDirectory() + "/Applications",
      "/System/Library/CoreServices",
  };
  for (const std::string& folder : folders) {
    auto entries = files.listDirectory(folder);
    if (!entries) continue;
    for (const std::string& entry : *entries) {
      if (text::toLower(entry) == wanted) return folder + "/" + entry;
    }
  }

  for (const RunningApp& app : desktop.runningApplications()) {
    if (app.activationPolicy != 0) continue;
    if (text::toLower(app.name.value_or("")) == lowerBase) return app.bundlePath;
  }
  return std::nullopt;
}

}  // namespace tembro::desktop
