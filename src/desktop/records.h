#pragma once
// The application and window records shared by the desktop commands, and the
// waits on the run loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/context.h"
#include "cli/json.h"
#include "platform/desktop.h"

namespace tembro::desktop {

Json appJSON(const RunningApp& app);
Json windowJSON(Desktop& desktop, const WindowInfo& window, const Rect& bounds);
// The record of the frontmost application, or nullopt.
std::optional<Json> frontmost(Desktop& desktop);
// Adds "frontmost" to a result when some application is in front.
Json withFrontmost(Context& ctx, Json result);

// One turn of the run loop: a 0.03-second slice, then whatever the
// platform delivered meanwhile.
void runLoopSlice(Context& ctx);
// Waits until `test` holds or `seconds` have passed; the test is asked
// before each slice, so one that already holds costs nothing.
void spin(Context& ctx, double seconds, const std::function<bool()>& test);
// Whether the workspace reports the application with that pid in front.
bool isFrontmost(Desktop& desktop, std::int32_t pid);
// Launches or activates the application at the path; the running
// application the platform answers with, or nullopt when it gave none
// within 10 seconds.
std::optional<RunningApp> openApp(Context& ctx, const std::string& path);
// The file URL of an application bundle for a path, bundle identifier or
// name; nullopt when there is none.
std::optional<std::string> findApp(Context& ctx, const std::string& name);

}  // namespace tembro::desktop
