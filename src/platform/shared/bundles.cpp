/*
 * Turns .desktop files and .app folders into names, identifiers and command lines. Desktop entries
 * are parsed here line by line; a bundle's Info.plist goes through libplist, which one shared
 * PlistLibrary keeps loaded. Lookups by id walk a list of folders in order and stop at the first
 * match, so folder order is precedence. launchCommand() joins the two kinds: it reads the path as
 * an entry or a bundle and returns the arguments to run, or an empty list when there is nothing it
 * can start.
 */
#include "platform/shared/bundles.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/shared/library.h"
#include "platform/shared/read_file.h"

namespace tembro::x11 {
namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap around for a string shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
// returned.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::optional<std::string> slurp(const std::string& path, std::size_t limit = 1 << 20) {
  return readFileHead(path, limit);
}

// The escapes of Desktop Entry string values.
std::string unescapeValue(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char e = v[++i];
    switch (e) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, because Exec values are unescaped a second time by
      // splitExec(): \" must still be \" when it gets there.
      default: out += '\\'; out += e;
    }
  }
  return out;
}

// libplist is loaded only by the commands that read bundles.
class PlistLibrary {
 public:
  PlistLibrary() : lib_("libplist-2.0.so.3") {
    fromMemory_ = lib_.symbol<decltype(::plist_from_memory)>("plist_from_memory");
    dictGet_ = lib_.symbol<decltype(::plist_dict_get_item)>("plist_dict_get_item");
    nodeType_ = lib_.symbol<decltype(::plist_get_node_type)>("plist_get_node_type");
    stringPtr_ = lib_.symbol<decltype(::plist_get_string_ptr)>("plist_get_string_ptr");
    free_ = lib_.symbol<decltype(::plist_free)>("plist_free");
  }
  // One missing function makes the whole library unusable, so strings() needs no test before each
  // call.
  bool usable() const { return fromMemory_ && dictGet_ && nodeType_ && stringPtr_ && free_; }

  // The text values of the keys asked for; missing or non-text ones stay
  // empty, and so does one holding a NUL byte, which no name or path can.
  std::vector<std::optional<std::string>> strings(const std::string& data, const std::vector<const char*>& keys) {
    // One slot for each key, in the order asked, on every return path: callers may index the
    // result without checking its size.
    std::vector<std::optional<std::string>> out(keys.size());
    // plist_from_memory takes a 32-bit length, so larger data is refused rather than cut by the
    // cast.
    if (!usable() || data.size() > UINT32_MAX) return out;
    plist_t root = nullptr;
    fromMemory_(data.data(), static_cast<std::uint32_t>(data.size()), &root);
    if (!root) return out;
    // Frees the whole tree on each return below. Nodes from dictGet_ belong to the root and must
    // not be freed by themselves, and the text is copied out before the tree goes.
    std::unique_ptr<void, decltype(free_)> owner(root, free_);
    if (nodeType_(root) != PLIST_DICT) return out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      plist_t node = dictGet_(root, keys[i]);
      if (!node || nodeType_(node) != PLIST_STRING) continue;
      // Read with its length: plist_get_string_val asserts that a binary
      // plist's string has no NUL byte, and so would end the process.
      std::uint64_t length = 0;
      const char* value = stringPtr_(node, &length);
      if (!value) continue;
      std::string_view text(value, static_cast<std::size_t>(length));
      if (text.find('\0') == std::string_view::npos) out[i] = std::string(text);
    }
    return out;
  }

 private:
  Library lib_;
  decltype(::plist_from_memory)* fromMemory_ = nullptr;
  decltype(::plist_dict_get_item)* dictGet_ = nullptr;
  decltype(::plist_get_node_type)* nodeType_ = nullptr;
  decltype(::plist_get_string_ptr)* stringPtr_ = nullptr;
  decltype(::plist_free)* free_ = nullptr;
};

// Built on the first call, so the library is opened when the first property list is parsed and
// stays open for later ones.
PlistLibrary& plists() {
  static PlistLibrary lib;
  return lib;
}

// Whether a program is there to run: a path, or a name found on PATH.
bool findProgram(const std::string& program) {
  if (program.empty()) return false;
  // A name with a slash is tested as a path and PATH is not consulted, as a shell does.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string list = path && path[0] ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // With <= an empty list still gets one pass. After the last entry end is list.size(), so start
  // becomes size + 1 and the loop ends.
  while (start <= list.size()) {
    auto end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    // Empty PATH entries, which a shell takes as the current directory, are skipped.
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Reads the main group of one entry file. For Name, Exec, StartupWMClass and TryExec the first
// value wins; for Terminal the last one does. Any "Hidden=true" in the group hides the entry.
// Nullopt therefore means unreadable, not a .desktop file, hidden, or a TryExec program that is
// not there.
std::optional<DesktopEntry> readDesktopEntry(const std::string& path) {
  auto data = slurp(path);
  if (!data) return std::nullopt;
  DesktopEntry entry;
  entry.path = path;
  std::string file = baseName(path);
  if (!endsWith(file, ".desktop")) return std::nullopt;
  // 8 is the length of ".desktop": "gimp.desktop" gives the id "gimp".
  entry.id = file.substr(0, file.size() - 8);
  std::string_view rest = *data;
  bool inMain = false;
  bool hidden = false;
  std::optional<std::string> tryExec;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any other group header turns this off again, so the Name and Exec of an action group do
      // not mix with the entry's own.
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Keys are compared whole, so a translated "Name[de]" is ignored and the untranslated name is
    // used.
    if (key == "Name" && !entry.name) entry.name = unescapeValue(value);
    else if (key == "Exec" && !entry.exec) entry.exec = unescapeValue(value);
    else if (key == "StartupWMClass" && !entry.startupWmClass) entry.startupWmClass = unescapeValue(value);
    else if (key == "Hidden" && value == "true") hidden = true;
    else if (key == "TryExec" && !tryExec) tryExec = unescapeValue(value);
    else if (key == "Terminal") entry.terminal = value == "true";
  }
  if (hidden) return std::nullopt;  // an entry deleted by the user
  if (tryExec && !findProgram(*tryExec)) return std::nullopt;
  return entry;
}

// The user's own folder comes first and the system's follow in the order listed, which lets a
// user's file override an installed one. Folders are not checked for existence.
std::vector<std::string> applicationFolders(Files& files) {
  // The XDG base directories, with their documented defaults.
  std::vector<std::string> out;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated as unset, and relative parts of XDG_DATA_DIRS are dropped
  // below.
  if (dataHome && dataHome[0] == '/') out.push_back(std::string(dataHome) + "/applications");
  else if (auto home = files.homeDirectory(); !home.empty()) out.push_back(home + "/.local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= list.size()) {
    auto end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') out.push_back(dir + "/applications");
    start = end + 1;
  }
  return out;
}

std::optional<DesktopEntry> findDesktopEntry(Files& files, const std::string& id) {
  // The id becomes part of a file name: a slash could lead out of the applications folder.
  if (id.empty() || id.find('/') != std::string::npos || id[0] == '.') return std::nullopt;
  for (const std::string& folder : applicationFolders(files)) {
    // The first folder that has the id decides, also when its entry is
    // hidden: that is how a user removes a system entry.
    const std::string path = folder + "/" + id + ".desktop";
    if (::access(path.c_str(), F_OK) == 0) return readDesktopEntry(path);
  }
  return std::nullopt;
}

std::optional<AppBundle> readAppBundle(const std::string& path) {
  if (!isDirectory(path)) return std::nullopt;
  auto data = slurp(path + "/Contents/Info.plist");
  // A folder without a readable Info.plist still counts as a bundle, with every field empty;
  // nullopt is kept for paths that are not directories.
  if (!data) return AppBundle{};
  return appBundleFromPlist(*data);
}

AppBundle appBundleFromPlist(const std::string& data) {
  // The order of these keys fixes the meaning of v[0] to v[3] below.
  auto v = plists().strings(data, {"CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier", "CFBundleExecutable"});
  AppBundle bundle;
  bundle.info = {v[0], v[1], v[2]};
  bundle.executable = v[3];
  return bundle;
}

std::optional<BundleInfo> bundleAt(const std::string& path) {
  if (endsWith(path, ".desktop")) {
    auto entry = readDesktopEntry(path);
    if (!entry) return std::nullopt;
    return BundleInfo{.displayName = std::nullopt, .name = entry->name, .identifier = entry->id};
  }
  if (auto bundle = readAppBundle(path)) return bundle->info;
  return std::nullopt;
}

std::vector<std::string> bundleFolders(Files& files) {
  return {"/Applications", "/Applications/Utilities", "/System/Applications", "/System/Applications/Utilities",
          files.homeDirectory() + "/Applications", "/System/Library/CoreServices"};
}

// Reads the Info.plist of one .app after another until an identifier matches, so a miss costs a
// read of each bundle in these folders. Desktop entries are tried last, with the identifier taken
// as the entry's file name.
std::optional<std::string> pathForBundleIdentifier(Files& files, const std::string& identifier) {
  if (identifier.empty()) return std::nullopt;
  for (const std::string& folder : bundleFolders(files)) {
    auto names = files.listDirectory(folder);
    if (!names) continue;
    for (const std::string& n : *names) {
      if (!endsWith(n, ".app")) continue;
      std::string path = folder + "/" + n;
      auto bundle = readAppBundle(path);
      if (bundle && bundle->info.identifier == identifier) return path;
    }
  }
  if (auto entry = findDesktopEntry(files, identifier)) return entry->path;
  return std::nullopt;
}

// Splits an Exec value into arguments without a shell: nothing is expanded, and quotes only group.
// For example, gimp --new "a b" %U gives gimp, --new and a b. An unclosed quote gives nullopt.
std::optional<std::vector<std::string>> splitExec(const std::string& exec) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;
  bool quoted = false;
  bool onlyFieldCodes = true;  // the argument held nothing but field codes
  auto finish = [&] {
    // An argument made of field codes alone vanishes, as %U does, but "" stays as an empty
    // argument because its quote cleared onlyFieldCodes. A mixed one keeps its text: --file=%f
    // becomes --file=.
    if (inArg && !(current.empty() && onlyFieldCodes)) args.push_back(current);
    current.clear();
    inArg = false;
    onlyFieldCodes = true;
  };
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char ch = exec[i];
    if (quoted) {
      if (ch == '"') {
        quoted = false;
      } else if (ch == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        current += exec[++i];
      } else {
        current += ch;
      }
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '\n') {
      finish();
      continue;
    }
    inArg = true;
    if (ch == '"') {
      quoted = true;
      // A percent sign at the very end has no code after it and is kept as text.
      onlyFieldCodes = false;
    } else if (ch == '%' && i + 1 < exec.size()) {
      char code = exec[++i];
      if (code == '%') {
        current += '%';
        onlyFieldCodes = false;
      }
      // Every other field code is dropped: nothing of the host's reaches
      // the command line.
    } else {
      current += ch;
      onlyFieldCodes = false;
    }
  }
  if (quoted) return std::nullopt;
  finish();
  return args;
}

std::vector<std::string> launchCommand(const std::string& path) {
  if (endsWith(path, ".desktop")) {
    auto entry = readDesktopEntry(path);
    if (!entry || !entry->exec) return {};
    // A value that cannot be split becomes an empty list, which the next line returns as nothing
    // to start.
    std::vector<std::string> argv = splitExec(*entry->exec).value_or(std::vector<std::string>{});
    if (argv.empty() || !entry->terminal) return argv;
    // Debian's choice of the user's terminal emulator; without one the
    // program is not started at all rather than started with no terminal.
    if (!findProgram("x-terminal-emulator")) return {};
    // The program and its arguments follow -e, so an entry running htop becomes
    // x-terminal-emulator -e htop.
    argv.insert(argv.begin(), {"x-terminal-emulator", "-e"});
    return argv;
  }
  auto bundle = readAppBundle(path);
  if (!bundle) return {};
  std::string name = bundle->executable.value_or("");
  if (name.empty()) {
    // A bundle that names no executable is assumed to use its folder's name: /Applications/Foo.app
    // gives Foo, looked for at Contents/MacOS/Foo.
    name = baseName(path);
    if (endsWith(name, ".app")) name.resize(name.size() - 4);
  }
  // The executable must be a plain name, since a slash could point outside Contents/MacOS.
  if (name.find('/') != std::string::npos) return {};
  std::string program = path + "/Contents/MacOS/" + name;
  if (::access(program.c_str(), X_OK) != 0) return {};
  return {program};
}

}  // namespace tembro::x11
