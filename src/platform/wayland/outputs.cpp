/*
 * Asks the compositor for its outputs and turns the answers into Output values. readOutputs binds
 * the wl_output globals, requests an xdg_output for each, and lets one round trip deliver the
 * events, which the listener callbacks store in one Pending record per output. The records are
 * converted only after that. mainOutput and layoutBounds work on the finished list and need no
 * connection.
 */
#include "platform/wayland/outputs.h"

#include <wayland-client-protocol.h>

#include <algorithm>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace tembro::wayland {
namespace {

struct Pending {
  wl_proxy* output = nullptr;
  wl_proxy* xdg = nullptr;
  std::int32_t transform = 0;
  std::int32_t modeWidth = 0, modeHeight = 0;
  std::int32_t scale = 1;
  // Empty until xdg-output reports them, so that readOutputs can tell a size that never came from
  // a size of zero.
  std::optional<std::int32_t> x, y, width, height;  // logical
};

void onGeometry(void* d, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                const char*, const char*, std::int32_t transform) {
  static_cast<Pending*>(d)->transform = transform;
}
void onMode(void* d, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
  // An output may announce several modes; one without the current flag must not overwrite the
  // size.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  static_cast<Pending*>(d)->modeWidth = w;
  static_cast<Pending*>(d)->modeHeight = h;
}
void onOutputDone(void*, wl_output*) {}
// readOutputs divides by the scale, so it is kept at 1 or more.
void onScale(void* d, wl_output*, std::int32_t factor) { static_cast<Pending*>(d)->scale = std::max(1, factor); }
// The last two slots are for the name and description events, which wl_output sends only from
// version 4 on; the bind below asks for version 2.
constexpr wl_output_listener kOutputListener = {onGeometry, onMode, onOutputDone, onScale, nullptr, nullptr};

void onLogicalPosition(void* d, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  static_cast<Pending*>(d)->x = x;
  static_cast<Pending*>(d)->y = y;
}
void onLogicalSize(void* d, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
  static_cast<Pending*>(d)->width = w;
  static_cast<Pending*>(d)->height = h;
}
void onXdgDone(void*, zxdg_output_v1*) {}
void onName(void*, zxdg_output_v1*, const char*) {}
void onDescription(void*, zxdg_output_v1*, const char*) {}
constexpr zxdg_output_v1_listener kXdgListener = {onLogicalPosition, onLogicalSize, onXdgDone, onName, onDescription};

// Compositors have a handful of outputs; a registry with more is not trusted.
constexpr std::size_t kMaxOutputs = 64;

}  // namespace

std::vector<Output> readOutputs(Connection& c) {
  std::vector<Pending> pending;
  // The listeners keep pointers to the elements, so the vector must not reallocate. The loop stops
  // adding at the same kMaxOutputs that is reserved here.
  pending.reserve(kMaxOutputs);
  for (const Global& g : c.globals()) {
    if (g.interface != wl_output_interface.name || pending.size() == kMaxOutputs) continue;
    pending.emplace_back();
    pending.back().output = c.bind(g, wl_output_interface, 2);
    c.listen(pending.back().output, &kOutputListener, &pending.back());
  }
  wl_proxy* manager = c.bind(zxdg_output_manager_v1_interface, 2);
  for (Pending& p : pending) {
    p.xdg = c.request(manager, ZXDG_OUTPUT_MANAGER_V1_GET_XDG_OUTPUT, &zxdg_output_v1_interface,
                      {Arg::newId(), Arg::o(p.output)});
    c.listen(p.xdg, &kXdgListener, &p);
  }
  c.roundtrip();
  std::vector<Output> out;
  for (Pending& p : pending) {
    if (!p.output) continue;
    const bool turned = p.transform % 2 == 1;  // 90 and 270 degrees, also flipped
    Output o;
    // The mode's size ignores rotation: a 1920x1080 mode with transform 1 becomes 1080 wide and
    // 1920 high.
    o.pixelWidth = turned ? p.modeHeight : p.modeWidth;
    o.pixelHeight = turned ? p.modeWidth : p.modeHeight;
    o.scale = p.scale;
    if (p.width && p.height) {
      o.logical = {static_cast<double>(p.x.value_or(0)), static_cast<double>(p.y.value_or(0)),
                   static_cast<double>(*p.width), static_cast<double>(*p.height)};
    } else {
      // Without a logical size the output is put at the origin, with its pixel size divided by the
      // scale in whole numbers: 3840x2160 at scale 2 gives 1920x1080.
      o.logical = {0, 0, static_cast<double>(o.pixelWidth / o.scale), static_cast<double>(o.pixelHeight / o.scale)};
    }
    out.push_back(o);
    c.request(p.xdg, ZXDG_OUTPUT_V1_DESTROY, nullptr, {}, true);
    if (c.lib().proxyVersion(p.output) >= 3) {
      c.request(p.output, WL_OUTPUT_RELEASE, nullptr, {}, true);
    } else {
      c.destroy(p.output);
    }
  }
  if (manager) c.request(manager, ZXDG_OUTPUT_MANAGER_V1_DESTROY, nullptr, {}, true);
  return out;
}

std::optional<Output> mainOutput(const std::vector<Output>& outputs) {
  for (const Output& o : outputs) {
    if (o.logical.x == 0 && o.logical.y == 0) return o;
  }
  if (outputs.empty()) return std::nullopt;
  return outputs.front();
}

Rect layoutBounds(const std::vector<Output>& outputs) {
  if (outputs.empty()) return {};
  // Starting from the first output instead of from zero keeps the origin out of a box that does
  // not contain it. Outputs at x -1920 (1920 wide) and x 0 (2560 wide) give x -1920 and width
  // 4480.
  double x0 = outputs[0].logical.x, y0 = outputs[0].logical.y;
  double x1 = x0 + outputs[0].logical.width, y1 = y0 + outputs[0].logical.height;
  for (const Output& o : outputs) {
    x0 = std::min(x0, o.logical.x);
    y0 = std::min(y0, o.logical.y);
    x1 = std::max(x1, o.logical.x + o.logical.width);
    y1 = std::max(y1, o.logical.y + o.logical.height);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace tembro::wayland
