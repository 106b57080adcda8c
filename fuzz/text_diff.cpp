// The search's fast text services against the reference ones on arbitrary
// bytes: the UTF-8 check against repair, the grapheme counter against ICU's
// break iterator (graphemes), and the folded matcher (one reused over
// several texts, as the message search uses it) against folding both texts
// whole. Any difference is a finding. Texts are repaired before the
// services that take valid UTF-8 only, as every caller does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finding.h"
#include "text/fold.h"
#include "text/text.h"

namespace tt = tembro::text;
using tembro::fuzz::check;

namespace {

void compareScans(const std::string& raw) {
  std::size_t ascii = 0;
  while (ascii < raw.size() && static_cast<unsigned char>(raw[ascii]) < 0x80) ++ascii;
  check(tt::asciiPrefixLength(raw) == ascii, "asciiPrefixLength differs");
  const bool valid = tt::isValidUtf8(raw);
  const std::string repaired = tt::repairUtf8(raw);
  check(tt::isValidUtf8(repaired), "repairUtf8 left invalid UTF-8");
  check(valid == (repaired == raw), "repairUtf8 changed valid text or kept invalid text");
}

bool foldedContains(const std::string& text, const std::string& needle) {
  return tt::fold(text).find(tt::fold(needle)) != std::u16string::npos;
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
  tt::FoldedMatcher matcher(cleanNeedle);
  for (const std::string& raw : texts) {
    compareScans(raw);
    const std::string text = tt::repairUtf8(raw);
    const std::vector<std::string> clusters = tt::graphemes(text);
    std::size_t prefix = 0;
    for (std::size_t i = 0; i < clusters.size() && i < n; ++i) prefix += clusters[i].size();
    check(tt::graphemeCount(text) == clusters.size(), "graphemeCount differs from ICU's clusters");
    check(tt::graphemePrefixBytes(text, n) == prefix, "graphemePrefixBytes differs from ICU's clusters");
    check(tt::graphemePrefix(text, n).size() == prefix, "graphemePrefix differs from ICU's clusters");
    const bool reference = foldedContains(text, cleanNeedle);
    check(matcher.foundIn(text) == reference, "FoldedMatcher differs from folding both texts");
    check(tt::containsFolded(text, cleanNeedle) == reference, "containsFolded differs from folding both texts");
    const std::optional<bool> checked = matcher.foundInIfValid(raw);
    check(checked.has_value() == (text == raw), "foundInIfValid misjudged validity");
    if (checked) check(*checked == reference, "foundInIfValid differs from folding both texts");
  }
  return 0;
}
