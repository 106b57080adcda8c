#include "platform/x11/apps.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/shared/bundles.h"
#include "text/text.h"

namespace tembro::x11 {
namespace {

// Desktop entries by StartupWMClass, read only when an id lookup failed.
class EntryIndex {
 public:
  explicit EntryIndex(Files& files) : files_(files) {}
  std::optional<DesktopEntry> match(const TopLevel& w) {
    std::vector<std::string> ids;
    for (const auto& candidate : {w.applicationId, w.wmClass, w.wmInstance}) {
      if (!candidate || candidate->empty()) continue;
      ids.push_back(*candidate);
      ids.push_back(text::toLower(*candidate));
    }
    for (const std::string& id : ids) {
      if (auto e = findDesktopEntry(files_, id)) return e;
    }
    if (!all_) all_ = allDesktopEntries(files_);
    for (const DesktopEntry& e : *all_) {
      if (e.startupWmClass && (e.startupWmClass == w.wmClass || e.startupWmClass == w.wmInstance)) return e;
    }
    return std::nullopt;
  }

 private:
  Files& files_;
  std::optional<std::vector<DesktopEntry>> all_;
};

}  // namespace

std::vector<AppWindows> readApplications(Connection& x, Files& files, const WindowTree& tree) {
  std::vector<AppWindows> apps;
  std::map<std::int32_t, std::size_t> byPid;
  auto windowOf = [&](xcb_window_t client) -> const TopLevel* {
    for (const TopLevel& t : tree.frontToBack) {
      if (t.client == client) return &t;
    }
    return nullptr;
  };
  for (xcb_window_t client : tree.clients) {
    const TopLevel* w = windowOf(client);
    if (!w || !w->pid) continue;
    auto [it, added] = byPid.emplace(*w->pid, apps.size());
    if (added) {
      apps.push_back({});
      apps.back().app.pid = *w->pid;
    }
    apps[it->second].windows.push_back(w);
  }
  EntryIndex entries(files);
  for (AppWindows& a : apps) {
    std::sort(a.windows.begin(), a.windows.end());  // tree order is front to back, so are addresses
    RunningApp& app = a.app;
    const TopLevel& first = *a.windows.front();
    std::optional<DesktopEntry> entry;
    for (const TopLevel* w : a.windows) {
      if ((entry = entries.match(*w))) break;
    }
    std::optional<AppBundle> bundle;
    std::optional<std::string> folder = appFolderOf(app.pid);
    if (folder) bundle = readAppBundle(*folder);
    if (entry) {
      app.name = entry->name;
      app.bundleIdentifier = entry->id;
      app.bundlePath = entry->path;
    } else if (bundle) {
      app.bundleIdentifier = bundle->info.identifier;
      app.bundlePath = folder;
    }
    if (!app.name && bundle) app.name = bundle->info.name;
    if (!app.name) app.name = first.wmClass;
    if (!app.name) app.name = processName(app.pid);
    app.hidden = std::all_of(a.windows.begin(), a.windows.end(), [&](const TopLevel* w) { return isHidden(x, *w); });
    app.active = tree.active != XCB_WINDOW_NONE &&
                 std::any_of(a.windows.begin(), a.windows.end(),
                             [&](const TopLevel* w) { return w->client == tree.active || w->frame == tree.active; });
    app.activationPolicy = 0;
  }
  return apps;
}

}  // namespace tembro::x11
