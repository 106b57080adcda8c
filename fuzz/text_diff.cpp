// The search's fast text services against the general ones on arbitrary
// bytes: UTF-8 checks, grapheme prefixes and folded search (one searcher
// reused over several texts, as the message search uses it). Any difference
// is a finding. Texts are repaired before the services that take valid
// UTF-8 only, as every caller does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "finding.h"
#include "text/fold.h"
#include "text/scan.h"
#include "text/text.h"

namespace tt = tembro::text;
using tembro::fuzz::check;

namespace {

void compareScans(const std::string& raw) {
  std::size_t ascii = 0;
  while (ascii < raw.size() && static_cast<unsigned char>(raw[ascii]) < 0x80) ++ascii;
  check(tt::asciiPrefixLength(raw) == ascii, "asciiPrefixLength differs");
  const bool valid = tt::isValidUtf8(raw);
  check(tt::isValidUtf8Fast(raw) == valid, "isValidUtf8Fast differs from isValidUtf8");
  const std::string repaired = tt::repairUtf8(raw);
  check(tt::isValidUtf8(repaired), "repairUtf8 left invalid UTF-8");
  check(valid == (repaired == raw), "repairUtf8 changed valid text or kept invalid text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  const std::string needle = in.ConsumeRandomLengthString(64);
  std::vector<std::string> texts;
  while (in.remaining_bytes() > 0 && texts.size() < 16) texts.push_back(in.ConsumeRandomLengthString(4096));

  compareScans(needle);
  const std::string cleanNeedle = tt::repairUtf8(needle);
  tt::FoldedSearcher searcher(cleanNeedle);
  tt::FoldedMatcher matcher(cleanNeedle);
  for (const std::string& raw : texts) {
    compareScans(raw);
    const std::string text = tt::repairUtf8(raw);
    check(tt::graphemePrefixBytes(text, n) == tt::graphemePrefix(text, n).size(),
          "graphemePrefixBytes differs from graphemePrefix");
    const bool general = matcher.foundIn(text);
    check(searcher.foundIn(text) == general, "FoldedSearcher differs from FoldedMatcher");
    check(tt::containsFolded(text, cleanNeedle) == general, "containsFolded differs from FoldedMatcher");
  }
  return 0;
}
