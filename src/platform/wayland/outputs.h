#pragma once
// The outputs and where they lie in the layout: logical (point) rectangles
// from xdg-output, pixel sizes from the current mode.
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/wayland/connection.h"

namespace tembro::wayland {

struct Output {
  Rect logical;  // in the layout, points
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  std::int32_t scale = 1;
};

std::vector<Output> readOutputs(Connection& c);
// The output at the layout's origin (the main display), else the first.
std::optional<Output> mainOutput(const std::vector<Output>& outputs);
// The box around every output, in points.
Rect layoutBounds(const std::vector<Output>& outputs);

}  // namespace tembro::wayland
