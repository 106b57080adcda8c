#include "platform/wayland/sway.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

namespace tembro::wayland {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof kMagic + 8;
// A tree of a few thousand windows is a few megabytes.
constexpr std::uint32_t kMaxReply = 64u << 20;
constexpr int kTimeoutMs = 3000;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxNodes = 100000;

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool writeAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, msLeft(deadline)) == 0) return false;
  }
  return true;
}

bool readAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, msLeft(deadline)) == 0) return false;
  }
  return true;
}

std::optional<std::string> text(const IpcJson& node, const char* key) {
  auto it = node.find(key);
  if (it == node.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

double number(const IpcJson& node, const char* key) {
  auto it = node.find(key);
  return it != node.end() && it->is_number() ? it->get<double>() : 0;
}

const IpcJson& list(const IpcJson& node, const char* key) {
  static const IpcJson empty = IpcJson::array();
  auto it = node.find(key);
  return it != node.end() && it->is_array() ? *it : empty;
}

std::int64_t idOf(const IpcJson& node) {
  auto it = node.find("id");
  return it != node.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
}

// A leaf container that holds a program's surface.
bool isView(const IpcJson& node) {
  auto type = text(node, "type");
  if (type != "con" && type != "floating_con") return false;
  if (!list(node, "nodes").empty() || !list(node, "floating_nodes").empty()) return false;
  return node.contains("pid") || node.contains("app_id") || node.contains("window_properties");
}

class Walker {
 public:
  Tree tree;

  void walkRoot(const IpcJson& root) {
    rankFrom(root, 0);
    for (const IpcJson& output : list(root, "nodes")) {
      if (!output.is_object()) continue;
      const bool scratch = text(output, "name") == "__i3";
      auto current = text(output, "current_workspace");
      for (const IpcJson& ws : list(output, "nodes")) {
        if (!ws.is_object()) continue;
        Place place{.scratchpad = scratch, .onScreen = !scratch && current && text(ws, "name") == current};
        std::size_t first = tree.views.size();
        collect(ws, place, false, 1);
        if (place.onScreen) order(first);
      }
    }
  }

 private:
  struct Place {
    bool scratchpad = false;
    bool onScreen = false;
  };
  struct Extra {
    bool fullscreen = false;
    bool floating = false;
    int floatingIndex = 0;  // position in the workspace's stacking order
  };

  void collect(const IpcJson& node, const Place& place, bool floating, int depth, int floatingIndex = 0) {
    if (depth > kMaxDepth || ++visited_ > kMaxNodes) return;
    if (isView(node)) {
      View v;
      v.id = idOf(node);
      if (auto it = node.find("pid"); it != node.end() && it->is_number_integer()) {
        std::int64_t pid = it->get<std::int64_t>();
        if (pid > 0 && pid <= INT32_MAX) v.pid = static_cast<std::int32_t>(pid);
      }
      v.appId = text(node, "app_id");
      if (!v.appId) {
        if (auto it = node.find("window_properties"); it != node.end() && it->is_object()) v.appId = text(*it, "class");
      }
      v.title = text(node, "name");
      if (auto it = node.find("rect"); it != node.end() && it->is_object()) {
        v.frame = {number(*it, "x"), number(*it, "y"), number(*it, "width"), number(*it, "height")};
      }
      // sway's rectangle starts below the title bar, which deco_rect holds.
      if (auto it = node.find("deco_rect"); it != node.end() && it->is_object()) {
        const double title = std::clamp(number(*it, "height"), 0.0, 1e6);
        v.frame.y -= title;
        v.frame.height += title;
      }
      if (auto it = node.find("focused"); it != node.end() && it->is_boolean()) v.focused = it->get<bool>();
      v.scratchpad = place.scratchpad;
      v.onScreen = place.onScreen;
      auto rank = ranks_.find(v.id);
      v.focusRank = rank != ranks_.end() ? rank->second : INT32_MAX;
      Extra e;
      if (auto it = node.find("fullscreen_mode"); it != node.end() && it->is_number()) e.fullscreen = it->get<double>() != 0;
      e.floating = floating;
      e.floatingIndex = floatingIndex;
      tree.views.push_back(std::move(v));
      extras_.push_back(e);
      return;
    }
    for (const IpcJson& child : list(node, "nodes")) {
      if (child.is_object()) collect(child, place, floating, depth + 1, floatingIndex);
    }
    int i = 0;
    for (const IpcJson& child : list(node, "floating_nodes")) {
      if (child.is_object()) collect(child, place, true, depth + 1, ++i);
    }
  }

  // Ranks every view by how recently it had the focus: each container lists
  // its children's ids most recent first.
  void rankFrom(const IpcJson& node, int depth) {
    if (depth > kMaxDepth || ++ranked_ > kMaxNodes) return;
    if (isView(node)) {
      ranks_.emplace(idOf(node), static_cast<int>(ranks_.size()));
      return;
    }
    std::vector<const IpcJson*> children;
    for (const char* key : {"nodes", "floating_nodes"}) {
      for (const IpcJson& c : list(node, key)) {
        if (c.is_object()) children.push_back(&c);
      }
    }
    std::vector<const IpcJson*> ordered;
    for (const IpcJson& id : list(node, "focus")) {
      for (const IpcJson* c : children) {
        if (id.is_number_integer() && idOf(*c) == id.get<std::int64_t>()) ordered.push_back(c);
      }
    }
    for (const IpcJson* c : children) {
      if (std::find(ordered.begin(), ordered.end(), c) == ordered.end()) ordered.push_back(c);
    }
    for (const IpcJson* c : ordered) rankFrom(*c, depth + 1);
  }

  // Front to back on one workspace: fullscreen, then floating from the top
  // of the stack down, then tiled by how recently each had the focus.
  void order(std::size_t first) {
    std::vector<std::size_t> idx;
    for (std::size_t i = first; i < tree.views.size(); ++i) idx.push_back(i);
    auto key = [&](std::size_t i) {
      const Extra& e = extras_[i];
      int group = e.fullscreen ? 0 : e.floating ? 1 : 2;
      int within = e.floating && !e.fullscreen ? -e.floatingIndex : tree.views[i].focusRank;
      return std::pair{group, within};
    };
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    tree.frontToBack.insert(tree.frontToBack.end(), idx.begin(), idx.end());
  }

  std::map<std::int64_t, int> ranks_;
  std::vector<Extra> extras_;
  std::size_t visited_ = 0;
  std::size_t ranked_ = 0;
};

}  // namespace

std::unique_ptr<SwayIpc> SwayIpc::open() {
  const char* path = std::getenv("SWAYSOCK");
  if (!path || !*path) return nullptr;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return nullptr;
  std::strcpy(addr.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  std::unique_ptr<SwayIpc> ipc(new SwayIpc(fd));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return nullptr;
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, kTimeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      return nullptr;
    }
  }
  return ipc;
}

SwayIpc::~SwayIpc() { ::close(fd_); }

std::optional<IpcJson> SwayIpc::ask(std::uint32_t type, const std::string& payload) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  std::string message(kMagic, sizeof kMagic);
  const std::uint32_t size = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&size), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message += payload;
  if (!writeAll(fd_, message.data(), message.size(), deadline)) return std::nullopt;
  char header[kHeader];
  if (!readAll(fd_, header, kHeader, deadline) || std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint32_t length = 0, replyType = 0;
  std::memcpy(&length, header + sizeof kMagic, 4);
  std::memcpy(&replyType, header + sizeof kMagic + 4, 4);
  if (length > kMaxReply || replyType != type) return std::nullopt;
  std::string body(length, '\0');
  if (!readAll(fd_, body.data(), length, deadline)) return std::nullopt;
  IpcJson j = IpcJson::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

bool SwayIpc::command(const std::string& text) {
  std::optional<IpcJson> r = ask(0, text);
  if (!r || !r->is_array() || r->empty()) return false;
  for (const IpcJson& part : *r) {
    if (!part.is_object() || part.value("success", false) != true) return false;
  }
  return true;
}

Tree readTree(const IpcJson& root) {
  Walker w;
  if (root.is_object()) w.walkRoot(root);
  return std::move(w.tree);
}

}  // namespace tembro::wayland
