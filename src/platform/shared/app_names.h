#pragma once
// How both display backends name a running application from what is on
// disk: its desktop entry, else the .app bundle it runs from, else what the
// display server calls it, else its process name.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/shared/bundles.h"

namespace tembro::x11 {

// Reads one desktop entry file, as readDesktopEntry does.
using EntryReader = std::function<std::optional<DesktopEntry>(const std::string& path)>;

// Desktop entries by id, read lazily. A window class that names no entry
// is looked for as a StartupWMClass only in the entries whose file name
// shares a word with it: reading every installed entry for each class that
// matches none cost as much as what is installed, not what is asked.
class EntryIndex {
 public:
  explicit EntryIndex(Files& files, EntryReader read = readDesktopEntry) : files_(files), read_(std::move(read)) {}
  // The entry of the first of `ids` (as written, then lower-cased) that
  // names one, else the first, in folder order, whose StartupWMClass is one
  // of `classes` among the entries whose id shares a word with that class.
  // Answers for the same names once per index.
  std::optional<DesktopEntry> match(const std::vector<std::string>& ids, const std::vector<std::string>& classes);
  // Every installed entry, in folder order, none hidden by an earlier
  // folder's file of its name.
  std::vector<DesktopEntry> all();

 private:
  struct Folder {
    std::string path;
    std::vector<std::string> names;
  };
  const std::vector<Folder>& folders();
  const std::optional<DesktopEntry>& entryAt(const std::string& path);
  // Calls `take` with each installed entry whose id `wanted` admits, in
  // folder order, until it returns true; whether one did.
  template <typename Wanted, typename Take>
  bool scan(Wanted&& wanted, Take&& take);

  Files& files_;
  EntryReader read_;
  std::optional<std::vector<Folder>> folders_;
  std::map<std::string, std::optional<DesktopEntry>, std::less<>> entries_;
  std::map<std::pair<std::vector<std::string>, std::vector<std::string>>, std::optional<DesktopEntry>> matched_;
};

// Whether a window class and a desktop entry id share a word: a word of
// three or more letters or digits of one (a reverse-domain "org", "com" or
// "desktop" aside) found in the other with its separators removed, case
// ignored. "TelegramDesktop" and org.telegram.desktop, "crx_abc" and
// chrome-abc-Default, "Gimp-2.10" and gimp share one.
bool sharesWord(std::string_view windowClass, std::string_view entryId);

// Fills the name, bundle identifier and bundle path of `app` (whose pid is
// set) from the entry or bundle it was launched from by us, else `entry`,
// else the bundle it runs from; `serverName` (window class or app id) and
// the process name stand in when none names it.
void nameApplication(RunningApp& app, const std::optional<DesktopEntry>& entry,
                     const std::optional<std::string>& serverName);

}  // namespace tembro::x11
