#include "platform/shared/app_names.h"

#include <algorithm>
#include <set>

#include "platform/shared/process.h"
#include "text/text.h"

namespace tembro::x11 {

namespace {

bool wordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text lower-cased, with everything but letters and digits removed.
std::string squashed(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (wordByte(c)) out += lowerAscii(c);
  }
  return out;
}

// Whether a word of `from` is in `in` (squashed). Words shorter than three
// and the parts every reverse-domain id has would admit nearly everything.
bool wordOfIn(std::string_view from, const std::string& in) {
  std::size_t i = 0;
  while (i < from.size()) {
    while (i < from.size() && !wordByte(from[i])) ++i;
    const std::size_t start = i;
    while (i < from.size() && wordByte(from[i])) ++i;
    if (i - start < 3) continue;
    const std::string word = squashed(from.substr(start, i - start));
    if (word == "org" || word == "com" || word == "net" || word == "desktop") continue;
    if (in.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool sharesWord(std::string_view windowClass, std::string_view entryId) {
  return wordOfIn(entryId, squashed(windowClass)) || wordOfIn(windowClass, squashed(entryId));
}

const std::vector<EntryIndex::Folder>& EntryIndex::folders() {
  if (!folders_) {
    folders_.emplace();
    for (std::string& path : applicationFolders(files_)) {
      auto names = files_.listDirectory(path);
      if (!names) continue;
      std::erase_if(*names, [](const std::string& n) { return !n.ends_with(".desktop"); });
      folders_->push_back({std::move(path), std::move(*names)});
    }
  }
  return *folders_;
}

const std::optional<DesktopEntry>& EntryIndex::entryAt(const std::string& path) {
  auto it = entries_.find(path);
  if (it == entries_.end()) it = entries_.emplace(path, read_(path)).first;
  return it->second;
}

template <typename Wanted, typename Take>
bool EntryIndex::scan(Wanted&& wanted, Take&& take) {
  // A file of the same name in an earlier folder hides (or deletes) the
  // entry of a later one.
  std::set<std::string_view> seen;
  for (const Folder& folder : folders()) {
    for (const std::string& name : folder.names) {
      if (!seen.insert(name).second) continue;
      if (!wanted(std::string_view(name).substr(0, name.size() - 8))) continue;
      const std::optional<DesktopEntry>& e = entryAt(folder.path + "/" + name);
      if (e && take(*e)) return true;
    }
  }
  return false;
}

std::optional<DesktopEntry> EntryIndex::match(const std::vector<std::string>& ids,
                                              const std::vector<std::string>& classes) {
  // The windows of one program, and often several programs, carry the same
  // names, and a miss costs a look in every folder: each set is looked up
  // once per command.
  auto key = std::pair(ids, classes);
  if (auto it = matched_.find(key); it != matched_.end()) return it->second;
  std::optional<DesktopEntry>& out = matched_[std::move(key)];
  for (const std::string& id : ids) {
    if (id.empty()) continue;
    if ((out = findDesktopEntry(files_, id))) return out;
    if (std::string lower = text::toLower(id); lower != id && (out = findDesktopEntry(files_, lower))) return out;
  }
  if (classes.empty()) return out;
  scan([&](std::string_view id) {
        return std::any_of(classes.begin(), classes.end(), [&](const std::string& c) { return sharesWord(c, id); });
      },
      [&](const DesktopEntry& e) {
        if (!e.startupWmClass || std::find(classes.begin(), classes.end(), *e.startupWmClass) == classes.end()) {
          return false;
        }
        out = e;
        return true;
      });
  return out;
}

std::vector<DesktopEntry> EntryIndex::all() {
  std::vector<DesktopEntry> out;
  scan([](std::string_view) { return true; },
       [&](const DesktopEntry& e) {
         out.push_back(e);
         return false;
       });
  return out;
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
