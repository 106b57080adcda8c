#pragma once
// Applications on disk: .app bundles (a folder with Contents/Info.plist) and
// XDG desktop entries, which stand for a bundle whose name is the entry's
// Name and whose identifier is the entry's id.
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/files.h"

namespace tembro::x11 {

struct DesktopEntry {
  std::string path;
  std::string id;  // the file name without ".desktop"
  std::optional<std::string> name;
  std::optional<std::string> exec;
  std::optional<std::string> startupWmClass;
  bool terminal = false;  // Terminal=true: runs in a terminal emulator
};

// The entry at the path; nullopt when there is none, or when it does not
// count as installed: Hidden=true (deleted by the user, which also hides
// entries of that id in later folders), or a TryExec program that is not
// there. NoDisplay only keeps an entry out of menus, so it still counts.
std::optional<DesktopEntry> readDesktopEntry(const std::string& path);
// The folders that hold desktop entries, most important first.
std::vector<std::string> applicationFolders(Files& files);
// The entry with that id, from the first folder that has one.
std::optional<DesktopEntry> findDesktopEntry(Files& files, const std::string& id);

struct AppBundle {
  BundleInfo info;
  std::optional<std::string> executable;  // CFBundleExecutable
};
// The information dictionary of an .app folder (XML or binary plist);
// nullopt when nothing is at the path. A folder without a readable
// Info.plist has an empty dictionary.
std::optional<AppBundle> readAppBundle(const std::string& path);
// The bundle information of Info.plist bytes (XML or binary); a value that
// is missing, not text or holds a NUL byte is left out.
AppBundle appBundleFromPlist(const std::string& data);

// The bundle at a path: an .app folder or a desktop entry file.
std::optional<BundleInfo> bundleAt(const std::string& path);
// The six folders in which bundles are looked for.
std::vector<std::string> bundleFolders(Files& files);
// The .app bundle or desktop entry with that identifier.
std::optional<std::string> pathForBundleIdentifier(Files& files, const std::string& identifier);

// The program and arguments that start the application at a bundle path;
// empty when it has none. Desktop entries' Exec lines are split by the
// Desktop Entry rules, field codes dropped; nothing goes through a shell.
std::vector<std::string> launchCommand(const std::string& path);
// Exec value to argument list; nullopt when it is malformed.
std::optional<std::vector<std::string>> splitExec(const std::string& exec);

}  // namespace tembro::x11
