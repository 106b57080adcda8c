/*
 * Builds TopLevel records from X properties, sending requests in batches before waiting for
 * answers, so that the cost hardly grows with the number of windows. readWindowTree starts from
 * the root's children, finds the client inside each frame, then fills in properties and missing
 * pids. readFrontWindows starts from the stacking list instead and keeps only the active client's
 * application. Both rely on the window manager verdict held by the Connection: when it is still
 * unknown they settle it through knowWindowManager, which has to happen before they consult
 * hasWindowManager. layerOf, isDesktopWindow and isHidden then judge a finished record by its
 * types, states and flags.
 */
#include "platform/x11/windows.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace tembro::x11 {
namespace {

constexpr std::uint32_t kIconicState = 3;

// Returns (instance, class). WM_CLASS holds two strings, each ended by a NUL, so "xterm\0XTerm\0"
// gives "xterm" and "XTerm". Without a NUL the whole value is the instance and the class stays
// empty; a missing property or one not made of bytes gives neither.
std::pair<std::optional<std::string>, std::optional<std::string>> splitClass(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 8 || r->type == XCB_ATOM_NONE) return {};
  const char* data = static_cast<const char*>(xcb_get_property_value(r));
  // The length is passed because the value has NULs inside it: built from the pointer alone, the
  // string would stop after the instance.
  std::string raw(data, static_cast<std::size_t>(xcb_get_property_value_length(r)));
  auto nul = raw.find('\0');
  if (nul == std::string::npos) return {raw, std::nullopt};
  std::string instance = raw.substr(0, nul);
  std::string cls = raw.substr(nul + 1);
  if (auto end = cls.find('\0'); end != std::string::npos) cls.erase(end);
  return {instance, cls};
}

// XCB_ATOM_NONE never matches, even if the list itself holds a zero.
bool contains(const std::vector<xcb_atom_t>& v, xcb_atom_t a) {
  return a != XCB_ATOM_NONE && std::find(v.begin(), v.end(), a) != v.end();
}

// The client window inside a frame: the first descendant with WM_STATE,
// searched a level at a time so that each level is one round trip.
void findClients(Connection& x, std::vector<TopLevel*>& frames) {
  xcb_connection_t* c = x.get();
  std::vector<std::pair<TopLevel*, xcb_window_t>> level;
  for (TopLevel* t : frames) level.push_back({t, t->frame});
  // Depth 0 looks at the frame's children and depth 2 at their grandchildren. A frame with no
  // client found by then keeps XCB_WINDOW_NONE.
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (auto& [t, w] : level) trees.push_back(xcb_query_tree(c, w));
    std::vector<std::pair<TopLevel*, xcb_window_t>> children;
    for (std::size_t i = 0; i < level.size(); ++i) {
      Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, trees[i], nullptr));
      // A window can be destroyed between being listed and being asked about; its branch is then
      // dropped.
      if (!r) continue;
      const xcb_window_t* kids = xcb_query_tree_children(r.get());
      for (int k = 0; k < xcb_query_tree_children_length(r.get()); ++k) children.push_back({level[i].first, kids[k]});
    }
    std::vector<xcb_get_property_cookie_t> states;
    for (auto& [t, w] : children) states.push_back(askProperty(c, w, x.atom(Atom::WmState), 2));
    std::vector<std::pair<TopLevel*, xcb_window_t>> next;
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Taken before the check for a client already found, because xcb keeps a reply that nobody
      // collects.
      Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, states[i], nullptr));
      TopLevel* t = children[i].first;
      if (t->client != XCB_WINDOW_NONE) continue;
      if (r && r->type != XCB_ATOM_NONE) {
        t->client = children[i].second;
        t->wmState = cardinal(r.get());
      } else {
        next.push_back(children[i]);
      }
    }
    // Siblings examined before the client was found are already queued. If a frame holds A without
    // WM_STATE and then B with it, A is in the list when B settles the frame, and searching below
    // A would be wasted.
    std::erase_if(next, [](auto& p) { return p.first->client != XCB_WINDOW_NONE; });
    level = std::move(next);
  }
}

// What a reading needs of each window: everything the window list shows,
// or only what names an application and tells whether it is hidden.
enum class Detail { Window, Application };

// Sends the requests for all windows first and collects the answers in a second loop, in the same
// order. Clients must be resolved before this runs, since the client decides which window is
// asked.
void readProperties(Connection& x, std::vector<TopLevel>& all, Detail detail = Detail::Window) {
  xcb_connection_t* c = x.get();
  using Asked = std::optional<xcb_get_property_cookie_t>;
  struct Cookies {
    // A cookie stays empty when its property was not asked for, as with titles under
    // Detail::Application. The get below turns it into an empty Reply without calling xcb.
    Asked pid, cls, netName, name, type, state, opacity, frameOpacity, appId;
  };
  std::vector<Cookies> cookies;
  for (TopLevel& t : all) {
    // A frame without a client, such as a window of the manager's own, is described by its own
    // properties.
    xcb_window_t w = t.client != XCB_WINDOW_NONE ? t.client : t.frame;
    Cookies k;
    k.pid = askProperty(c, w, x.atom(Atom::NetWmPid), 1);
    k.cls = askProperty(c, w, XCB_ATOM_WM_CLASS);
    k.state = askProperty(c, w, x.atom(Atom::NetWmState), 32);
    k.appId = askProperty(c, w, x.atom(Atom::GtkApplicationId));
    if (detail == Detail::Window) {
      k.netName = askProperty(c, w, x.atom(Atom::NetWmName));
      k.name = askProperty(c, w, XCB_ATOM_WM_NAME);
      k.type = askProperty(c, w, x.atom(Atom::NetWmWindowType), 32);
      k.opacity = askProperty(c, w, x.atom(Atom::NetWmWindowOpacity), 1);
      k.frameOpacity = askProperty(c, t.frame, x.atom(Atom::NetWmWindowOpacity), 1);
    }
    cookies.push_back(k);
  }
  auto get = [c](Asked k) {
    return Reply<xcb_get_property_reply_t>(k ? xcb_get_property_reply(c, *k, nullptr) : nullptr);
  };
  const xcb_atom_t utf8 = x.atom(Atom::Utf8String);
  for (std::size_t i = 0; i < all.size(); ++i) {
    TopLevel& t = all[i];
    auto pid = get(cookies[i].pid);
    // Zero and values that do not fit a signed 32-bit pid leave it empty, which lets
    // attributeByResource try its way.
    if (auto v = cardinal(pid.get()); v && *v > 0 && *v <= INT32_MAX) t.pid = static_cast<std::int32_t>(*v);
    auto cls = get(cookies[i].cls);
    std::tie(t.wmInstance, t.wmClass) = splitClass(cls.get());
    auto netName = get(cookies[i].netName);
    auto name = get(cookies[i].name);
    t.name = text(netName.get(), utf8);
    // WM_NAME is only the fallback for a window without a usable _NET_WM_NAME.
    if (!t.name) t.name = text(name.get(), utf8, x.atom(Atom::CompoundText));
    t.types = cardinals(get(cookies[i].type).get());
    t.states = cardinals(get(cookies[i].state).get());
    auto opacity = cardinal(get(cookies[i].opacity).get());
    auto frameOpacity = cardinal(get(cookies[i].frameOpacity).get());
    // The client's own opacity wins over the one set on its frame.
    if (!opacity) opacity = frameOpacity;
    // The property is a fraction of the full 32-bit range: 4294967295 gives 1.0 and 2147483648
    // about 0.5. With no property the opacity stays empty, not 1.
    if (opacity) t.opacity = *opacity / 4294967295.0;
    t.applicationId = text(get(cookies[i].appId).get(), utf8);
  }
}

// A client that does not name its process: ask the server which local
// process owns the window.
void attributeByResource(Connection& x, std::vector<TopLevel>& all) {
  // Runs after readProperties, as it asks only about clients still without a pid. The pointers
  // kept in asks require that the vector is not resized meanwhile.
  xcb_connection_t* c = x.get();
  // xcb owns this cached answer, so it is held as a plain pointer and not freed through Reply.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
  if (!ext || !ext->present) return;
  std::vector<std::pair<TopLevel*, xcb_res_query_client_ids_cookie_t>> asks;
  for (TopLevel& t : all) {
    if (t.pid || t.client == XCB_WINDOW_NONE) continue;
    xcb_res_client_id_spec_t wanted{t.client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    asks.push_back({&t, xcb_res_query_client_ids(c, 1, &wanted)});
  }
  for (auto& [t, cookie] : asks) {
    Reply<xcb_res_query_client_ids_reply_t> r(xcb_res_query_client_ids_reply(c, cookie, nullptr));
    if (!r) continue;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
      const auto& [id, bytes] = *it.data;  // which kind of identifier it is, and its size
      // The length accessor counts 32-bit words, so at least one must be there before the pid is
      // read.
      if ((id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(it.data) >= 1) {
        std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid > 0 && pid <= INT32_MAX) t->pid = static_cast<std::int32_t>(pid);
      }
    }
  }
}

}  // namespace

// Only queues the requests. Their cookies are to be redeemed once, by readFrontWindows on the same
// connection.
FrontRequest askFrontWindows(Connection& x) {
  xcb_connection_t* c = x.get();
  return {askProperty(c, x.root(), x.atom(Atom::NetSupportingWmCheck), 1),
          askProperty(c, x.root(), x.atom(Atom::NetClientListStacking), 4096),
          askProperty(c, x.root(), x.atom(Atom::NetActiveWindow), 1)};
}

// With clients 10, 11, 12 from bottom to top, pids 5, 7, 5 and 12 active, the result is 12 then
// 10.
FrontWindows readFrontWindows(Connection& x, const FrontRequest& asked) {
  xcb_connection_t* c = x.get();
  FrontWindows out;
  // Read once, so that asking for the second check and collecting it below follow the same answer.
  const bool wmKnown = x.windowManagerKnown();
  const auto [wmCheck, stacking, active] = asked;
  auto get = [c](xcb_get_property_cookie_t k) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, k, nullptr));
  };
  std::optional<std::uint32_t> checkWindow = cardinal(get(wmCheck).get());
  std::optional<xcb_get_property_cookie_t> childCheck;
  // A manager that has died can leave its property on the root. Only a check window that exists
  // and names itself in the same property proves a running one.
  if (!wmKnown && checkWindow && *checkWindow != 0) {
    childCheck = askProperty(c, *checkWindow, x.atom(Atom::NetSupportingWmCheck), 1);
  }
  // Bottom to top; the tree's order for managed windows.
  std::vector<xcb_window_t> clients = cardinals(get(stacking).get());
  const std::optional<std::uint32_t> activeWindow = cardinal(get(active).get());
  // Every client is read at once, though only the frontmost application's
  // windows are kept: one round trip instead of a second one for them.
  struct Cookies {
    xcb_get_window_attributes_cookie_t attr;
    xcb_get_property_cookie_t state;
  };
  std::vector<Cookies> cookies;
  std::vector<TopLevel> all(clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // Front to back.
    const xcb_window_t w = clients[clients.size() - 1 - i];
    // The list names clients, not frames, so both fields hold the client and the geometry is not
    // filled in.
    all[i].frame = all[i].client = w;
    cookies.push_back({xcb_get_window_attributes(c, w), askProperty(c, w, x.atom(Atom::WmState), 2)});
  }
  // The replies above arrive meanwhile. Only the application is answered:
  // titles, types and opacities are not asked for.
  readProperties(x, all, Detail::Application);
  // Read only now: waiting for it first would cost a round trip of its own.
  if (!wmKnown) x.knowWindowManager(childCheck && cardinal(get(*childCheck).get()) == checkWindow);
  for (std::size_t i = 0; i < all.size(); ++i) {
    TopLevel& t = all[i];
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, cookies[i].attr, nullptr));
    Reply<xcb_get_property_reply_t> state = get(cookies[i].state);
    // A client is viewable when it and its frame are mapped.
    t.viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    t.wmState = cardinal(state.get());
    // The tree knows a client by its WM_STATE: one that the window manager
    // has listed but not yet given one is no window of the application yet.
    if (!state || state->type == XCB_ATOM_NONE) t.client = XCB_WINDOW_NONE;
  }
  // The early returns start only here, after every reply asked for has been collected.
  if (!x.hasWindowManager() || clients.empty()) return out;
  // A client without a pid might be the frontmost application's: only the
  // tree's way (X-Resource) tells.
  if (!std::all_of(all.begin(), all.end(), [](const TopLevel& t) { return t.pid.has_value(); })) return out;
  // From here on an empty list is an answer: nothing is active, or the active window is not among
  // the usable clients.
  out.known = true;
  if (!activeWindow || *activeWindow == XCB_WINDOW_NONE) return out;
  auto at = std::find_if(all.begin(), all.end(), [&](const TopLevel& t) {
    return t.client != XCB_WINDOW_NONE && t.client == *activeWindow;
  });
  if (at == all.end()) return out;
  // The pid is present, as the check above has passed for every client.
  const std::int32_t pid = *at->pid;
  for (TopLevel& t : all) {
    if (t.client != XCB_WINDOW_NONE && t.pid == pid) out.windows.push_back(std::move(t));
  }
  return out;
}

// Records every child of the root, with or without a client. If the root's children cannot be
// read, the tree comes back empty.
WindowTree readWindowTree(Connection& x) {
  xcb_connection_t* c = x.get();
  WindowTree tree;
  // The window manager check rides along with the first two batches.
  const bool wmKnown = x.windowManagerKnown();
  auto wmCheck = askProperty(c, x.root(), x.atom(Atom::NetSupportingWmCheck), 1);
  auto rootTree = xcb_query_tree(c, x.root());
  auto clientList = askProperty(c, x.root(), x.atom(Atom::NetClientList), 4096);
  auto active = askProperty(c, x.root(), x.atom(Atom::NetActiveWindow), 1);
  auto focus = xcb_get_input_focus(c);

  Reply<xcb_get_property_reply_t> wc(xcb_get_property_reply(c, wmCheck, nullptr));
  std::optional<std::uint32_t> checkWindow = cardinal(wc.get());
  std::optional<xcb_get_property_cookie_t> childCheck;
  if (!wmKnown && checkWindow && *checkWindow != 0) {
    childCheck = askProperty(c, *checkWindow, x.atom(Atom::NetSupportingWmCheck), 1);
  }
  Reply<xcb_query_tree_reply_t> rt(xcb_query_tree_reply(c, rootTree, nullptr));
  Reply<xcb_get_property_reply_t> cl(xcb_get_property_reply(c, clientList, nullptr));
  Reply<xcb_get_property_reply_t> aw(xcb_get_property_reply(c, active, nullptr));
  Reply<xcb_get_input_focus_reply_t> fr(xcb_get_input_focus_reply(c, focus, nullptr));
  if (!rt) return tree;

  std::vector<xcb_window_t> kids(xcb_query_tree_children(rt.get()),
                                 xcb_query_tree_children(rt.get()) + xcb_query_tree_children_length(rt.get()));
  // Sized once and not resized afterwards, because unresolved holds pointers into it.
  std::vector<TopLevel> all(kids.size());
  struct Cookies {
    xcb_get_window_attributes_cookie_t attr;
    xcb_get_geometry_cookie_t geo;
    xcb_get_property_cookie_t state, cls;
  };
  std::vector<Cookies> cookies;
  for (xcb_window_t w : kids) {
    // One unit of WM_CLASS is enough here, where only its presence matters; readProperties fetches
    // the text.
    cookies.push_back({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                       askProperty(c, w, x.atom(Atom::WmState), 2), askProperty(c, w, XCB_ATOM_WM_CLASS, 1)});
  }
  if (!wmKnown) {
    bool confirmed = false;
    if (childCheck) {
      Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, *childCheck, nullptr));
      // checkWindow has a value whenever childCheck does, so an unanswered check cannot compare
      // equal.
      confirmed = cardinal(r.get()) == checkWindow;
    }
    x.knowWindowManager(confirmed);
  }
  const bool wm = x.hasWindowManager();
  std::vector<TopLevel*> unresolved;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    TopLevel& t = all[i];
    t.frame = kids[i];
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, cookies[i].attr, nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, cookies[i].geo, nullptr));
    Reply<xcb_get_property_reply_t> s(xcb_get_property_reply(c, cookies[i].state, nullptr));
    Reply<xcb_get_property_reply_t> k(xcb_get_property_reply(c, cookies[i].cls, nullptr));
    if (a) {
      t.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
      t.overrideRedirect = a->override_redirect;
      t.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    }
    if (g) {
      // X reports the size without the border, which lies on both sides: a width of 100 with a
      // border of 2 gives 104. The position is relative to the root, the parent of these windows.
      t.bounds = {static_cast<double>(g->x), static_cast<double>(g->y),
                  static_cast<double>(g->width + 2 * g->border_width),
                  static_cast<double>(g->height + 2 * g->border_width)};
    }
    // WM_STATE on a child of the root itself means that the window has no frame around it.
    if (s && s->type != XCB_ATOM_NONE) {
      t.client = t.frame;
      t.wmState = cardinal(s.get());
    } else if (!wm && t.viewable && k && k->type != XCB_ATOM_NONE) {
      // Nothing sets WM_STATE without a window manager: a mapped window
      // that names its class is a client of its own. Unmapped ones are
      // withdrawn, as a window manager would treat them; among them are the
      // leader and tray windows that toolkits never map.
      t.client = t.frame;
    } else if (!t.overrideRedirect && !t.inputOnly && wm) {
      // Override-redirect windows bypass the manager and so are not searched for a client inside.
      unresolved.push_back(&t);
    }
  }
  // The order matters: the client found decides whose properties are read, and the pids read
  // decide which clients are left for X-Resource.
  findClients(x, unresolved);
  readProperties(x, all);
  attributeByResource(x, all);

  std::vector<xcb_window_t> listed = cardinals(cl.get());
  // An empty or missing list falls back to the clients found in the tree, from bottom to top.
  if (wm && !listed.empty()) {
    tree.clients = std::move(listed);
  } else {
    for (const TopLevel& t : all) {
      if (t.client != XCB_WINDOW_NONE && !t.overrideRedirect) tree.clients.push_back(t.client);
    }
  }
  if (wm) {
    if (auto v = cardinal(aw.get())) tree.active = *v;
  } else if (fr && fr->focus != XCB_INPUT_FOCUS_POINTER_ROOT && fr->focus != XCB_WINDOW_NONE) {
    // The focus may sit on a subwindow: walk up to the top level.
    xcb_window_t w = fr->focus;
    // Each step up costs a round trip, hence the limit. A focus two levels below a frame matches
    // on the third pass unless the client is met sooner; reaching the root without a match leaves
    // no active window.
    for (int i = 0; i < 32 && w != XCB_WINDOW_NONE; ++i) {
      auto it = std::find_if(all.begin(), all.end(), [w](const TopLevel& t) { return t.frame == w || t.client == w; });
      if (it != all.end()) {
        tree.active = it->client != XCB_WINDOW_NONE ? it->client : it->frame;
        break;
      }
      Reply<xcb_query_tree_reply_t> up(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
      if (!up || up->parent == up->root) break;
      w = up->parent;
    }
  }
  // The server lists children from bottom to top, so the reversed copy starts with the topmost.
  tree.frontToBack.assign(all.rbegin(), all.rend());
  return tree;
}

// The first match wins, from the highest layer down: a dock that is also kept above gets 20, not
// 3. Records from readFrontWindows carry no types and no override-redirect flag, so for them only
// the above state counts.
std::int64_t layerOf(const Connection& x, const TopLevel& w) {
  if (w.overrideRedirect) return 101;  // pop-up menus and tooltips
  for (Atom a : {Atom::NetWmWindowTypeTooltip, Atom::NetWmWindowTypePopupMenu, Atom::NetWmWindowTypeDropdownMenu}) {
    if (contains(w.types, x.atom(a))) return 101;
  }
  if (contains(w.types, x.atom(Atom::NetWmWindowTypeNotification))) return 23;
  if (contains(w.types, x.atom(Atom::NetWmWindowTypeDock))) return 20;
  if (contains(w.states, x.atom(Atom::NetWmStateAbove))) return 3;
  return 0;
}

// Needs the types, which are read only under Detail::Window.
bool isDesktopWindow(const Connection& x, const TopLevel& w) {
  return contains(w.types, x.atom(Atom::NetWmWindowTypeDesktop));
}

// One sign is enough. A window without WM_STATE has an empty wmState, which never equals the
// iconic value, and is judged by the other two.
bool isHidden(const Connection& x, const TopLevel& w) {
  return !w.viewable || w.wmState == kIconicState || contains(w.states, x.atom(Atom::NetWmStateHidden));
}

}  // namespace tembro::x11
