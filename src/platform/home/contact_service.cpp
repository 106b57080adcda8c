// The address book of this system: vCard files under ~/Library/Contacts,
// directly in it or in one of its immediate subfolders (vdir collections).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contacts/store.h"
#include "platform/files.h"
#include "platform/home/contact_card.h"
#include "platform/home/contact_vcard.h"

namespace tembro {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Raw authorization status from the folder itself. Permission bits decide,
// not the caller's identity, so the owner grants and refuses with chmod and
// the answer is the same when the tool runs as root. There is no write-only
// or limited state for contacts.
int folderStatus(const std::string& root) {
  if (root.empty()) return 0;
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? 0 : 2;
  if (!S_ISDIR(st.st_mode) || (st.st_mode & 0444) == 0) return 2;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(root.c_str()));
  return dir ? 3 : 2;
}

bool isVcf(const std::string& name) {
  if (name.size() < 5 || name.front() == '.') return false;
  std::string_view ext = std::string_view(name).substr(name.size() - 4);
  return vcard::equalsAscii(ext, ".VCF");
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// All the files of one address book together are read up to about this
// many bytes (the file that passes it is read whole); the files after that,
// in store order, are left out, so that a folder of many large files costs
// bounded time and memory.
constexpr std::size_t kMaxStoreBytes = std::size_t{1} << 30;

// Reads the cards of a file of the folder `dir`; nullopt for anything but a
// regular file of at most vcard::kMaxFileBytes (a larger file, sparse or
// not, is not read at all). O_NONBLOCK keeps a FIFO from hanging the open,
// and the kind and size are checked before the first read. The file is
// read in pieces through `buffer`, reused across files, so that memory
// grows with the cards kept, not with the file; `readBytes` counts what
// was read.
std::optional<vcard::File> readCardFile(int dir, const std::string& name, std::span<char> buffer,
                                        std::size_t& readBytes) {
  Descriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > vcard::kMaxFileBytes) {
    return std::nullopt;
  }
  vcard::Reader reader(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // an I/O error
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    readBytes += static_cast<std::size_t>(n);
    if (used > vcard::kMaxFileBytes) return std::nullopt;  // it grew since
    reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return reader.finish();
}

struct LoadedFile {
  std::string relativePath;
  vcard::File cards;
};

class HomeContactStore final : public ContactStore {
 public:
  HomeContactStore(Files& files, std::string root) : files_(files), root_(std::move(root)) {}

  std::optional<std::vector<Contact>> unifiedContactsMatching(const ContactPredicate& predicate,
                                                              const std::vector<ContactKey>&) override {
    std::vector<Contact> out;
    if (!eachMatchingCard(predicate, [&](vcard::Lines lines, const std::string& identifier) {
          out.push_back(vcard::toContact(lines, identifier));
        })) {
      return std::nullopt;
    }
    return out;
  }

  // Contacts made and handed over one at a time, so that a card of tens of
  // thousands of entries is written as it is read.
  bool eachContactMatching(const ContactPredicate& predicate, const std::vector<ContactKey>&,
                           ContactSink& sink) override {
    return eachMatchingCard(predicate, [&](vcard::Lines lines, const std::string& identifier) {
      vcard::handOverCard(lines, identifier, sink);
    });
  }

 private:
  // Calls `take` with each card the predicate matches, in store order, and
  // the identifier that stands in for a missing UID. The limits keep an
  // address book's cost bounded; should memory still run out, the fetch
  // fails as the store's fetches may, and the caller finds no contacts
  // instead of failing its command.
  template <typename Take>
  bool eachMatchingCard(const ContactPredicate& predicate, Take&& take) {
    try {
      if (!load()) return false;
      vcard::CardMatcher matcher(predicate);
      auto tryCard = [&](std::uint32_t f, std::uint32_t i) {
        const LoadedFile& file = files_loaded_[f];
        vcard::Lines lines = file.cards.card(i);
        if (matcher.matches(lines)) take(lines, file.relativePath + "#" + std::to_string(i));
      };
      if (const Index* index = indexFor(predicate.kind)) {
        auto key = matcher.key();
        if (!key) return true;
        auto found = index->cards.find(*key);
        if (found == index->cards.end()) return true;
        for (const CardRef& ref : found->second) tryCard(ref.file, ref.card);
        return true;
      }
      for (std::uint32_t f = 0; f < files_loaded_.size(); ++f) {
        for (std::uint32_t i = 0; i < files_loaded_[f].cards.cards.size(); ++i) tryCard(f, i);
      }
      return true;
    } catch (const std::bad_alloc&) {
      if (!loaded_) files_loaded_.clear();
      return false;
    }
  }

  struct CardRef {
    std::uint32_t file;
    std::uint32_t card;
  };
  // The cards of each e-mail or phone key, in store order.
  struct Index {
    std::unordered_map<std::string, std::vector<CardRef>> cards;
  };

  // A Messages command looks up each participant's handle in turn: past
  // the first look-up of a kind, the cards are indexed by their keys once,
  // so that a conversation of many handles costs the book one reading, not
  // one per handle. A single search (contacts-search) never builds one.
  const Index* indexFor(ContactPredicate::Kind kind) {
    if (kind == ContactPredicate::Kind::name) return nullptr;
    auto& [fetches, index] = kind == ContactPredicate::Kind::emailAddress ? emailIndex_ : phoneIndex_;
    if (index) return &*index;
    if (++fetches < 2) return nullptr;
    Index built;
    std::vector<std::string> keys;
    for (std::uint32_t f = 0; f < files_loaded_.size(); ++f) {
      for (std::uint32_t i = 0; i < files_loaded_[f].cards.cards.size(); ++i) {
        keys.clear();
        vcard::matchKeys(files_loaded_[f].cards.card(i), kind, keys);
        for (std::string& key : keys) {
          auto& refs = built.cards[std::move(key)];
          // A card with the same key twice is listed once.
          if (refs.empty() || refs.back().file != f || refs.back().card != i) refs.push_back({f, i});
        }
      }
    }
    index = std::move(built);
    return &*index;
  }

  // Reads the folder on the first fetch; later fetches of the same handle
  // (one per participant in a messages command) reuse it.
  bool load() {
    if (loaded_) return true;
    if (folderStatus(root_) != 3) return false;
    auto names = files_.listDirectory(root_);
    if (!names) return false;
    std::vector<std::string> paths;
    for (const std::string& name : *names) {
      if (isVcf(name)) {
        paths.push_back(name);
      } else if (!name.empty() && name.front() != '.' && isDirectory(root_ + "/" + name)) {
        auto inner = files_.listDirectory(root_ + "/" + name);
        if (!inner) continue;
        for (const std::string& file : *inner) {
          if (isVcf(file)) paths.push_back(name + "/" + file);
        }
      }
    }
    std::sort(paths.begin(), paths.end());
    Descriptor rootFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) return false;
    files_loaded_.reserve(paths.size());
    // Small, and not cleared: each page of it that is touched costs a
    // fault, and a store of small files touches only the first.
    constexpr std::size_t kBuffer = std::size_t{64} << 10;
    auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
    std::size_t readBytes = 0;
    std::string folder;
    std::optional<Descriptor> folderFd;
    for (std::string& path : paths) {
      // Files are opened relative to their folder, which spares the kernel
      // walking the whole path for each of thousands of cards.
      std::size_t slash = path.find('/');
      int dir = rootFd.get();
      std::string name = path;
      if (slash != std::string::npos) {
        if (!folderFd || folder != path.substr(0, slash)) {
          folder = path.substr(0, slash);
          folderFd.emplace(::openat(rootFd.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        dir = folderFd->get();
        name = path.substr(slash + 1);
      }
      if (dir < 0 || readBytes >= kMaxStoreBytes) continue;
      std::optional<vcard::File> cards = readCardFile(dir, name, {buffer.get(), kBuffer}, readBytes);
      if (!cards) continue;  // holds no contacts
      files_loaded_.push_back({std::move(path), std::move(*cards)});
    }
    loaded_ = true;
    return true;
  }

  Files& files_;
  std::string root_;
  bool loaded_ = false;
  std::vector<LoadedFile> files_loaded_;
  std::pair<int, std::optional<Index>> emailIndex_{0, std::nullopt};
  std::pair<int, std::optional<Index>> phoneIndex_{0, std::nullopt};
};

class HomeContactService final : public ContactService {
 public:
  explicit HomeContactService(Files& files) : files_(files) {}

  int authorizationStatus() override { return folderStatus(root()); }

  // There is no consent prompt here: the request is answered at once and
  // changes nothing. The answer comes from another thread, as the
  // platform's would, so callers wait the way they must elsewhere; the
  // thread is joined when the service goes.
  void requestAccess(std::function<void()> completion) override {
    answers_.emplace_back([completion = std::move(completion)] { completion(); });
  }

  std::unique_ptr<ContactStore> makeStore() override { return std::make_unique<HomeContactStore>(files_, root()); }

 private:
  std::string root() {
    std::string home = files_.homeDirectory();
    return home.empty() ? std::string() : home + "/Library/Contacts";
  }

  Files& files_;
  std::vector<std::jthread> answers_;
};

}  // namespace

std::unique_ptr<ContactService> makeHomeContactService(Files& files) {
  return std::make_unique<HomeContactService>(files);
}

}  // namespace tembro
