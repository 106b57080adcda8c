// Desktop entries read from a file, and Exec lines split into arguments
// (the entry's own, and the input taken as one Exec value). Check: a line
// without quotes, escapes or field codes splits exactly at blanks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "finding.h"
#include "platform/shared/bundles.h"

namespace {

const std::string& entryPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tembro-fuzz-entry-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) tembro::fuzz::finding("no temporary folder");
    return std::string(dir) + "/org.example.Fuzz.desktop";
  }();
  return path;
}

void checkSplit(const std::string& exec) {
  auto args = tembro::x11::splitExec(exec);
  if (exec.find_first_of("\"%\\") != std::string::npos) return;
  tembro::fuzz::check(args.has_value(), "a plain Exec line rejected");
  std::vector<std::string> words;
  std::string word;
  for (char c : exec) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  tembro::fuzz::check(*args == words, "a plain Exec line split differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkSplit(input);
  {
    std::ofstream out(entryPath(), std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  auto entry = tembro::x11::readDesktopEntry(entryPath());
  if (entry && entry->exec) {
    (void)tembro::x11::splitExec(*entry->exec);
    (void)tembro::x11::launchCommand(entryPath());
  }
  (void)tembro::x11::bundleAt(entryPath());
  return 0;
}
