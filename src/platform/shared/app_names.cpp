#include "platform/shared/app_names.h"

#include "platform/shared/process.h"
#include "text/text.h"

namespace tembro::x11 {

std::optional<DesktopEntry> EntryIndex::match(const std::vector<std::string>& ids,
                                              const std::vector<std::string>& classes) {
  for (const std::string& id : ids) {
    if (id.empty()) continue;
    if (auto e = findDesktopEntry(files_, id)) return e;
    if (auto e = findDesktopEntry(files_, text::toLower(id))) return e;
  }
  if (classes.empty()) return std::nullopt;
  if (!all_) all_ = allDesktopEntries(files_);
  for (const DesktopEntry& e : *all_) {
    if (!e.startupWmClass) continue;
    for (const std::string& c : classes) {
      if (*e.startupWmClass == c) return e;
    }
  }
  return std::nullopt;
}

void nameApplication(RunningApp& app, const std::optional<DesktopEntry>& matched,
                     const std::optional<std::string>& serverName) {
  std::optional<DesktopEntry> entry = matched;
  std::optional<AppBundle> bundle;
  std::optional<std::string> folder;
  // What the program was launched from is the surest answer: its window
  // class or app id need not name its entry.
  if (std::optional<std::string> from = launchedFrom(app.pid)) {
    if (from->ends_with(".desktop")) {
      if (auto e = readDesktopEntry(*from)) entry = std::move(e);
    } else if ((bundle = readAppBundle(*from))) {
      entry.reset();
      folder = std::move(from);
    }
  }
  if (!folder && app.pid > 0 && (folder = appFolderOf(app.pid))) bundle = readAppBundle(*folder);
  if (entry) {
    app.name = entry->name;
    app.bundleIdentifier = entry->id;
    app.bundlePath = entry->path;
  } else if (bundle) {
    app.bundleIdentifier = bundle->info.identifier;
    app.bundlePath = folder;
  }
  if (!app.name && bundle) app.name = bundle->info.name;
  if (!app.name) app.name = serverName;
  if (!app.name && app.pid > 0) app.name = processName(app.pid);
}

}  // namespace tembro::x11
