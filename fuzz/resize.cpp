// The terminal's resize lines: a line is accepted only with two counts of 1
// to 65535, and then the size holds exactly the counts written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "finding.h"
#include "terminal/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto ws = tembro::parseResizeLine(line);
  if (!ws) return 0;
  tembro::fuzz::check(ws->ws_row >= 1 && ws->ws_col >= 1, "a zero size accepted");
  // The counts appear in the line as written (leading zeros aside).
  auto has = [&](unsigned v) { return line.find(std::to_string(v)) != std::string_view::npos; };
  tembro::fuzz::check(has(ws->ws_row) && has(ws->ws_col), "a size that the line does not hold");
  return 0;
}
