/*
 * Groups X client windows into applications by process id and describes each one. readApplications
 * does so for the clients of a whole window tree, readFrontmost only for the windows in front;
 * both hand their groups to describe, which looks for a desktop entry and sets the name and hidden
 * state.
 */
#include "platform/x11/apps.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/shared/app_names.h"

namespace tembro::x11 {
namespace {

// Name, bundle and hidden state of an application from its windows, front
// to back.
void describe(Connection& x, EntryIndex& entries, AppWindows& a) {
  RunningApp& app = a.app;
  // Needs at least one window; both callers see to that.
  const TopLevel& first = *a.windows.front();
  std::optional<DesktopEntry> entry;
  for (const TopLevel* w : a.windows) {
    std::vector<std::string> ids, classes;
    for (const auto& id : {w->applicationId, w->wmClass, w->wmInstance}) {
      if (id) ids.push_back(*id);
    }
    for (const auto& c : {w->wmClass, w->wmInstance}) {
      if (c) classes.push_back(*c);
    }
    // The search ends at the first window that matches an entry, so the frontmost match decides.
    // Without a match `entry` stays empty.
    if ((entry = entries.match(ids, classes))) break;
  }
  nameApplication(app, entry, first.wmClass);
  app.hidden = std::all_of(a.windows.begin(), a.windows.end(), [&](const TopLevel* w) { return isHidden(x, *w); });
  app.activationPolicy = 0;
}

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
    // Without a process id a window cannot be assigned to an application, so it is skipped.
    if (!w || !w->pid) continue;
    // The map holds indices, not pointers, because `apps` may move as it grows. A new process gets
    // the next index; a known one keeps its own, so applications stand in the order of their first
    // client.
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
    describe(x, entries, a);
    // The active window may be given as the client or as the frame around it.
    a.app.active = tree.active != XCB_WINDOW_NONE &&
                   std::any_of(a.windows.begin(), a.windows.end(),
                               [&](const TopLevel* w) { return w->client == tree.active || w->frame == tree.active; });
  }
  return apps;
}

std::optional<std::optional<RunningApp>> readFrontmost(Connection& x, Files& files, const FrontRequest& asked) {
  FrontWindows front = readFrontWindows(x, asked);
  if (!front.known) return std::nullopt;
  if (front.windows.empty()) return std::optional<RunningApp>();
  AppWindows a;
  a.app.pid = *front.windows.front().pid;
  // These pointers lead into `front`, which lives until the function returns; only `app` is handed
  // out.
  for (const TopLevel& t : front.windows) a.windows.push_back(&t);
  EntryIndex entries(files);
  describe(x, entries, a);
  a.app.active = true;
  return std::optional<RunningApp>(std::move(a.app));
}

}  // namespace tembro::x11
