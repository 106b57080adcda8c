#pragma once
// How both display backends name a running application from what is on
// disk: its desktop entry, else the .app bundle it runs from, else what the
// display server calls it, else its process name.
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/shared/bundles.h"

namespace tembro::x11 {

// Desktop entries by id, read lazily; the whole list only when no id names
// an entry and a StartupWMClass must decide.
class EntryIndex {
 public:
  explicit EntryIndex(Files& files) : files_(files) {}
  // The entry of the first of `ids` (as written, then lower-cased) that
  // names one, else the first whose StartupWMClass is one of `classes`.
  std::optional<DesktopEntry> match(const std::vector<std::string>& ids, const std::vector<std::string>& classes);

 private:
  Files& files_;
  std::optional<std::vector<DesktopEntry>> all_;
};

// Fills the name, bundle identifier and bundle path of `app` (whose pid is
// set) from the entry or bundle it was launched from by us, else `entry`,
// else the bundle it runs from; `serverName` (window class or app id) and
// the process name stand in when none names it.
void nameApplication(RunningApp& app, const std::optional<DesktopEntry>& entry,
                     const std::optional<std::string>& serverName);

}  // namespace tembro::x11
