// activate, resolve and open: steering applications.
#include <cstdint>

#include "cli/args.h"
#include "cli/error.h"
#include "desktop/commands.h"
#include "desktop/records.h"

namespace tembro::desktop {
namespace {

constexpr double kActivateFirstWait = 0.6;
constexpr double kActivateSecondWait = 1.5;
constexpr double kOpenFrontmostWait = 3;

HelperError notRunning() { return {"not_found", "That app isn't running any more."}; }

// The file name without its extension.
std::string stem(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is kept.
  std::string name = path.substr(path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  // A leading dot is no extension: "/a/Foo.app" gives "Foo", but "/a/.app" stays ".app".
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

struct Found {
  std::string path;
  std::string name;
  Json result;
};

// The common part of resolve and open.
Found findNamed(Context& ctx) {
  auto app = str(ctx.args, "app");
  if (!app || app->empty()) throw HelperError{"invalid", "app is required"};
  auto path = findApp(ctx, *app);
  if (!path) {
    throw HelperError{"not_found", "There's no app called \u201c" + *app + "\u201d on this Mac."};
  }
  auto bundle = ctx.platform.desktop().bundleAt(*path);
  std::string name;
  // The display name wins over the plain one, and the file name serves when the bundle supplies
  // neither.
  if (bundle && bundle->displayName) name = *bundle->displayName;
  else if (bundle && bundle->name) name = *bundle->name;
  else name = stem(*path);
  Json result = Json::object();
  result["name"] = name;
  result["path"] = *path;
  if (bundle && bundle->identifier) result["bundle"] = *bundle->identifier;
  return {*path, name, std::move(result)};
}

}  // namespace

Json activate(Context& ctx) {
  auto number = num(ctx.args, "pid");
  // A missing pid gets the same answer as an application that has quit.
  if (!number) throw notRunning();
  const auto pid = truncClamp<std::int32_t>(*number);
  Desktop& d = ctx.platform.desktop();
  auto app = d.runningApplication(pid);
  if (!app) throw notRunning();
  if (app->hidden) d.unhide(pid);
  d.activate(pid);
  auto inFront = [&] { return isFrontmost(d, pid); };
  spin(ctx, kActivateFirstWait, inFront);
  // The second attempt goes through openApp, which may itself take up to 10 seconds before the
  // last wait starts. Without a bundle path only that wait follows.
  if (!inFront() && app->bundlePath) openApp(ctx, *app->bundlePath);
  spin(ctx, kActivateSecondWait, inFront);
  // Failing to reach the front is no error here; the caller compares "frontmost" with the pid it
  // asked for.
  return withFrontmost(ctx, Json::object());
}

Json resolve(Context& ctx) { return findNamed(ctx).result; }

Json open(Context& ctx) {
  Found found = findNamed(ctx);
  auto app = openApp(ctx, found.path);
  if (!app) throw HelperError{"internal", "macOS couldn't open " + found.name + "."};
  Desktop& d = ctx.platform.desktop();
  const std::int32_t pid = app->pid;
  // This wait is bounded too: after 3 seconds the command still succeeds, whoever is in front.
  spin(ctx, kOpenFrontmostWait, [&] { return isFrontmost(d, pid); });
  // The record as it stands after the wait; the answer itself if the
  // application has gone meanwhile.
  found.result["app"] = appJSON(d.runningApplication(pid).value_or(*app));
  return withFrontmost(ctx, std::move(found.result));
}

}  // namespace tembro::desktop
