#pragma once
// How a scroll distance becomes wheel clicks, the same on every display
// server: a request moves a view as far on X11 as on Wayland.
#include <algorithm>
#include <cstdint>

namespace tembro::x11 {

// Pixels of a synthetic scroll that make one wheel click. What a click
// scrolls is the toolkit's choice: Chromium 53 px (its wheel delta on
// Linux), Firefox and Qt three lines (about 55 to 60 px at common font
// sizes), GTK 3 the page size to the power 2/3 (70 to 90 px for views of
// 600 to 800 px). 60 sits in the middle, so a request is off by at most
// about a third on any of them instead of several times.
inline constexpr std::int64_t kPixelsPerClick = 60;

// At most this many clicks per wheel and event: a request of millions of
// pixels is a mistake that must not flood the display server.
inline constexpr std::int64_t kMaxClicksPerEvent = 40;

// Wheel clicks for a scroll distance in pixels, rounded to the nearest,
// halves away from zero.
constexpr std::int64_t wheelClicks(std::int64_t pixels) {
  return pixels >= 0 ? (pixels + kPixelsPerClick / 2) / kPixelsPerClick
                     : -((-pixels + kPixelsPerClick / 2) / kPixelsPerClick);
}

// Clicks of one wheel accumulated over a command's events, so that they
// add up to the total whatever the split. What the cap leaves out of an
// event is dropped, not carried to the next one.
class WheelTally {
 public:
  // The clicks to send for `pixels` more, signed, at most the cap.
  std::int64_t add(std::int64_t pixels) {
    pixels_ += pixels;
    const std::int64_t owed = wheelClicks(pixels_) - sent_;
    sent_ += owed;
    return std::clamp(owed, -kMaxClicksPerEvent, kMaxClicksPerEvent);
  }

 private:
  std::int64_t pixels_ = 0, sent_ = 0;
};

}  // namespace tembro::x11
