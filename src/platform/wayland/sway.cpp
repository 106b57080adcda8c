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
// After the six magic bytes come two 4-byte numbers, the payload's length and the message type,
// which makes 14 bytes.
constexpr std::size_t kHeader = sizeof kMagic + 8;
// A tree of a few thousand windows is a few megabytes.
constexpr std::uint32_t kMaxReply = 64u << 20;
constexpr int kTimeoutMs = 3000;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxNodes = 100000;

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll takes a negative timeout as "wait for ever".
  return left > 0 ? static_cast<int>(left) : 0;
}

// Sends the whole buffer over the non-blocking socket, resuming after partial writes and waiting
// in poll when the socket is full. The deadline counts only while waiting: a passed one fails the
// call only if the socket is not ready.
bool writeAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
    // process.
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
    // Zero means that the peer closed the connection. It is tested before errno, which recv does
    // not set in that case.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, msLeft(deadline)) == 0) return false;
  }
  return true;
}

// What the walk reads of one object of the tree; the rest of its thirty
// or so members is skipped as it is parsed, never built.
struct Node {
  std::int64_t id = -1;  // -1: none, or not an integer
  std::optional<std::string> type, name, appId, windowClass, currentWorkspace;
  std::optional<std::int64_t> pid;  // when an integer
  bool hasPid = false, hasAppId = false, hasWindowProperties = false;
  std::optional<Rect> rect;
  double decoHeight = 0;
  bool focused = false;
  bool fullscreen = false;
  std::vector<std::int64_t> focus;
  std::vector<std::unique_ptr<Node>> nodes, floatingNodes;
};

// The members read, named once as each key is parsed.
enum class Member {
  Other, Id, Type, Name, Pid, AppId, WindowProperties, Class, Rect, DecoRect, X, Y, Width, Height,
  Focused, FullscreenMode, CurrentWorkspace, Focus, Nodes, FloatingNodes
};

Member memberOf(std::string_view key) {
  static constexpr std::pair<std::string_view, Member> kNames[] = {
      {"id", Member::Id},
      {"type", Member::Type},
      {"name", Member::Name},
      {"pid", Member::Pid},
      {"app_id", Member::AppId},
      {"window_properties", Member::WindowProperties},
      {"class", Member::Class},
      {"rect", Member::Rect},
      {"deco_rect", Member::DecoRect},
      {"x", Member::X},
      {"y", Member::Y},
      {"width", Member::Width},
      {"height", Member::Height},
      {"focused", Member::Focused},
      {"fullscreen_mode", Member::FullscreenMode},
      {"current_workspace", Member::CurrentWorkspace},
      {"focus", Member::Focus},
      {"nodes", Member::Nodes},
      {"floating_nodes", Member::FloatingNodes}};
  for (const auto& [name, member] : kNames) {
    if (name == key) return member;
  }
  return Member::Other;
}

// Builds Nodes from the parser's events. Only the objects where the walk
// looks are kept: the root, the members of "nodes" and "floating_nodes"
// down to kMaxDepth, and their rect, deco_rect and window_properties;
// everything else is counted through, so hostile nesting costs no memory.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  std::unique_ptr<Node> root;

  bool null() override { return scalar(Value{}); }
  bool boolean(bool v) override { return scalar(Value{.isBool = true, .boolean = v}); }
  bool number_integer(number_integer_t v) override {
    return scalar(Value{.isNumber = true, .isInteger = true, .integer = v, .number = static_cast<double>(v)});
  }
  bool number_unsigned(number_unsigned_t v) override {
    const bool fits = v <= static_cast<number_unsigned_t>(INT64_MAX);
    return scalar(Value{.isNumber = true,
                        .isInteger = fits,
                        .integer = fits ? static_cast<std::int64_t>(v) : 0,
                        .number = static_cast<double>(v)});
  }
  bool number_float(number_float_t v, const string_t&) override {
    return scalar(Value{.isNumber = true, .number = v});
  }
  bool string(string_t& v) override { return scalar(Value{.string = &v}); }
  bool binary(binary_t&) override { return scalar(Value{}); }

  bool start_object(std::size_t) override {
    if (skipped_ > 0 || (!stack_.empty() && !openObject())) {
      ++skipped_;
      return true;
    }
    if (stack_.empty()) {
      root = std::make_unique<Node>();
      stack_.push_back({Kind::Node, root.get()});
    }
    return true;
  }
  bool key(string_t& k) override {
    if (skipped_ == 0 && !stack_.empty()) key_ = memberOf(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (skipped_ > 0 || stack_.empty() || stack_.back().kind != Kind::Node) {
      ++skipped_;
      return true;
    }
    Node* n = stack_.back().node;
    other(n, key_);
    // Each tree level is two frames: the node and its list.
    const bool deeper = stack_.size() < 2 * static_cast<std::size_t>(kMaxDepth) + 8;
    if (key_ == Member::Nodes && deeper) stack_.push_back({Kind::Nodes, n});
    else if (key_ == Member::FloatingNodes && deeper) stack_.push_back({Kind::FloatingNodes, n});
    else if (key_ == Member::Focus) stack_.push_back({Kind::Focus, n});
    else ++skipped_;
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Kind { Node, Nodes, FloatingNodes, Focus, Rect, DecoRect, WindowProperties };
  struct Frame {
    Kind kind;
    Node* node;
  };
  struct Value {
    bool isBool = false, boolean = false;
    bool isNumber = false, isInteger = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string* string = nullptr;
  };

  static std::optional<std::string> text(const Value& v) {
    if (!v.string || v.string->empty()) return std::nullopt;
    return std::move(*v.string);
  }

  // A member object of the frame on top: whether it is one the walk reads.
  bool openObject() {
    Frame& f = stack_.back();
    switch (f.kind) {
      case Kind::Nodes:
      case Kind::FloatingNodes: {
        if (++nodes_ > kMaxNodes) return false;
        auto& list = f.kind == Kind::Nodes ? f.node->nodes : f.node->floatingNodes;
        list.push_back(std::make_unique<Node>());
        stack_.push_back({Kind::Node, list.back().get()});
        return true;
      }
      case Kind::Node:
        other(f.node, key_);
        if (key_ == Member::Rect) {
          f.node->rect = Rect{};
          stack_.push_back({Kind::Rect, f.node});
        } else if (key_ == Member::DecoRect) {
          stack_.push_back({Kind::DecoRect, f.node});
        } else if (key_ == Member::WindowProperties) {
          stack_.push_back({Kind::WindowProperties, f.node});
        } else {
          return false;
        }
        return true;
      default:
        return false;
    }
  }

  // Clears a member as its value begins, so that a value of the wrong kind
  // reads as absent and a later member of the same name replaces an
  // earlier one; presence alone counts for pid, app_id and
  // window_properties.
  static void other(Node* n, Member m) {
    switch (m) {
      case Member::Pid:
        n->hasPid = true;
        n->pid.reset();
        break;
      case Member::AppId:
        n->hasAppId = true;
        n->appId.reset();
        break;
      case Member::WindowProperties:
        n->hasWindowProperties = true;
        n->windowClass.reset();
        break;
      case Member::Id: n->id = -1; break;
      case Member::Type: n->type.reset(); break;
      case Member::Name: n->name.reset(); break;
      case Member::CurrentWorkspace: n->currentWorkspace.reset(); break;
      case Member::Focused: n->focused = false; break;
      case Member::FullscreenMode: n->fullscreen = false; break;
      case Member::Rect: n->rect.reset(); break;
      case Member::DecoRect: n->decoHeight = 0; break;
      case Member::Focus: n->focus.clear(); break;
      case Member::Nodes: n->nodes.clear(); break;
      case Member::FloatingNodes: n->floatingNodes.clear(); break;
      default: break;
    }
  }

  bool scalar(const Value& v) {
    if (skipped_ > 0 || stack_.empty()) return true;
    Frame& f = stack_.back();
    Node* n = f.node;
    switch (f.kind) {
      case Kind::Node:
        other(n, key_);
        if (key_ == Member::Id) n->id = v.isInteger ? v.integer : -1;
        else if (key_ == Member::Pid) n->pid = v.isInteger ? std::optional(v.integer) : std::nullopt;
        else if (key_ == Member::Type) n->type = text(v);
        else if (key_ == Member::Name) n->name = text(v);
        else if (key_ == Member::AppId) n->appId = text(v);
        else if (key_ == Member::CurrentWorkspace) n->currentWorkspace = text(v);
        else if (key_ == Member::Focused) n->focused = v.isBool && v.boolean;
        else if (key_ == Member::FullscreenMode) n->fullscreen = v.isNumber && v.number != 0;
        break;
      case Kind::Focus:
        if (v.isInteger && n->focus.size() < kMaxNodes) n->focus.push_back(v.integer);
        break;
      case Kind::Rect: {
        const double d = v.isNumber ? v.number : 0;
        if (key_ == Member::X) n->rect->x = d;
        else if (key_ == Member::Y) n->rect->y = d;
        else if (key_ == Member::Width) n->rect->width = d;
        else if (key_ == Member::Height) n->rect->height = d;
        break;
      }
      case Kind::DecoRect:
        if (key_ == Member::Height) n->decoHeight = v.isNumber ? v.number : 0;
        break;
      case Kind::WindowProperties:
        if (key_ == Member::Class) n->windowClass = text(v);
        break;
      case Kind::Nodes:
      case Kind::FloatingNodes:
        break;  // not an object: no node
    }
    return true;
  }

  bool close() {
    if (skipped_ > 0) --skipped_;
    else if (!stack_.empty()) stack_.pop_back();
    return true;
  }

  std::vector<Frame> stack_;
  std::size_t skipped_ = 0;  // depth inside a value the walk never reads
  std::size_t nodes_ = 0;
  Member key_ = Member::Other;
};

// A leaf container that holds a program's surface.
bool isView(const Node& node) {
  if (node.type != "con" && node.type != "floating_con") return false;
  if (!node.nodes.empty() || !node.floatingNodes.empty()) return false;
  return node.hasPid || node.hasAppId || node.hasWindowProperties;
}

class Walker {
 public:
  Tree tree;

  void walkRoot(const Node& root) {
    rankFrom(root, 0);
    for (const auto& output : root.nodes) {
      const bool scratch = output->name == "__i3";
      const auto& current = output->currentWorkspace;
      for (const auto& ws : output->nodes) {
        Place place{.scratchpad = scratch, .onScreen = !scratch && current && ws->name == current};
        std::size_t first = tree.views.size();
        collect(*ws, place, false, 1);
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

  void collect(const Node& node, const Place& place, bool floating, int depth, int floatingIndex = 0) {
    if (depth > kMaxDepth || ++visited_ > kMaxNodes) return;
    if (isView(node)) {
      View v;
      v.id = node.id;
      if (node.pid && *node.pid > 0 && *node.pid <= INT32_MAX) v.pid = static_cast<std::int32_t>(*node.pid);
      v.appId = node.appId ? node.appId : node.windowClass;
      v.title = node.name;
      if (node.rect) v.frame = *node.rect;
      // sway's rectangle starts below the title bar, which deco_rect holds.
      const double title = std::clamp(node.decoHeight, 0.0, 1e6);
      v.frame.y -= title;
      v.frame.height += title;
      v.focused = node.focused;
      v.scratchpad = place.scratchpad;
      v.onScreen = place.onScreen;
      auto rank = ranks_.find(v.id);
      v.focusRank = rank != ranks_.end() ? rank->second : INT32_MAX;
      tree.views.push_back(std::move(v));
      extras_.push_back({.fullscreen = node.fullscreen, .floating = floating, .floatingIndex = floatingIndex});
      return;
    }
    for (const auto& child : node.nodes) collect(*child, place, floating, depth + 1, floatingIndex);
    int i = 0;
    for (const auto& child : node.floatingNodes) collect(*child, place, true, depth + 1, ++i);
  }

  // Ranks every view by how recently it had the focus: each container lists
  // its children's ids most recent first.
  void rankFrom(const Node& node, int depth) {
    if (depth > kMaxDepth || ++ranked_ > kMaxNodes) return;
    if (isView(node)) {
      ranks_.emplace(node.id, static_cast<int>(ranks_.size()));
      return;
    }
    std::vector<const Node*> children;
    std::multimap<std::int64_t, std::size_t> byId;
    for (const auto* list : {&node.nodes, &node.floatingNodes}) {
      for (const auto& c : *list) {
        byId.emplace(c->id, children.size());
        children.push_back(c.get());
      }
    }
    std::vector<bool> taken(children.size());
    std::vector<const Node*> ordered;
    for (std::int64_t id : node.focus) {
      auto [from, to] = byId.equal_range(id);
      for (auto it = from; it != to; ++it) {
        if (!taken[it->second]) ordered.push_back(children[it->second]);
        taken[it->second] = true;
      }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!taken[i]) ordered.push_back(children[i]);
    }
    for (const Node* c : ordered) rankFrom(*c, depth + 1);
  }

  // Front to back on one workspace: fullscreen, then floating from the top
  // of the stack down, then tiled by how recently each had the focus.
  void order(std::size_t first) {
    std::vector<std::size_t> idx;
    for (std::size_t i = first; i < tree.views.size(); ++i) idx.push_back(i);
    auto key = [&](std::size_t i) {
      const Extra& e = extras_[i];
      int group = e.fullscreen ? 0 : e.floating ? 1 : 2;
      // Smaller sorts further front, so the stacking index is negated: the third floating window
      // has the key {1, -3} and precedes the first with {1, -1}. A tiled view of focus rank 5 has
      // {2, 5} and follows both.
      int within = e.floating && !e.fullscreen ? -e.floatingIndex : tree.views[i].focusRank;
      return std::pair{group, within};
    };
    // Stable, so views with equal keys stay in tree order.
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
  // A path that exactly fills sun_path is refused too, because strcpy also writes the terminating
  // zero.
  if (std::strlen(path) >= sizeof addr.sun_path) return nullptr;
  std::strcpy(addr.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  // From here on the object owns the descriptor, and the early returns below close it.
  std::unique_ptr<SwayIpc> ipc(new SwayIpc(fd));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return nullptr;
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    // Becoming writable only means that the attempt has ended; SO_ERROR tells whether it
    // succeeded.
    if (poll(&p, 1, kTimeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      return nullptr;
    }
  }
  return ipc;
}

SwayIpc::~SwayIpc() { ::close(fd_); }

std::optional<std::string> SwayIpc::reply(std::uint32_t type, const std::string& payload) {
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
  return body;
}

std::optional<Json> SwayIpc::ask(std::uint32_t type, const std::string& payload) {
  std::optional<std::string> body = reply(type, payload);
  if (!body) return std::nullopt;
  Json j = Json::parse(*body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::optional<Tree> SwayIpc::tree() {
  std::optional<std::string> body = reply(4, "");
  if (!body) return std::nullopt;
  return readTree(*body);
}

bool SwayIpc::command(const std::string& text) {
  std::optional<Json> r = ask(0, text);
  // The reply is an array with one result for each command in the text; an empty one counts as
  // failure.
  if (!r || !r->is_array() || r->empty()) return false;
  for (const Json& part : *r) {
    if (!part.is_object() || part.value("success", false) != true) return false;
  }
  return true;
}

// The tree is parsed as events, not into a document: making and freeing a
// document of every member was two thirds of what `apps` did.
std::optional<Tree> readTree(std::string_view json) {
  TreeBuilder builder;
  if (!Json::sax_parse(json.begin(), json.end(), &builder)) return std::nullopt;
  Walker w;
  if (builder.root) w.walkRoot(*builder.root);
  return std::move(w.tree);
}

}  // namespace tembro::wayland
