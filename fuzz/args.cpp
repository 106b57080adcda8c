// Argument text through start-up, dispatch and every command but `pty`
// (which hands the process to a shell), over fake platform services and a
// home holding the demo Messages database. Input: the command word, a line
// feed, then the argument text; without a line feed there is no argument.
// Whatever the input, the answer is one envelope: a JSON object on one line
// with a boolean "ok".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/dispatch.h"
#include "cli/envelope.h"
#include "fakes/fake_platform.h"
#include "finding.h"
#include "fixtures/demo.h"

namespace {

const std::string& demoHome() {
  static const std::string home = [] {
    char pattern[] = "/tmp/tembro-fuzz-args-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) tembro::fuzz::finding("no temporary folder");
    tembro::fixtures::writeDemoMessages(dir);
    return std::string(dir);
  }();
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tembro::fuzz::check;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> argv{"tembro-helper"};
  auto newline = input.find('\n');
  argv.emplace_back(input.substr(0, newline));
  if (newline != std::string_view::npos) argv.emplace_back(input.substr(newline + 1));
  if (argv[1] == "pty") return -1;

  tembro::test::FakePlatform platform;
  platform.fakeFiles.home = demoHome();
  tembro::Json result = tembro::run(platform, argv);
  std::string bytes = tembro::envelopeBytes(result);
  check(bytes.find('\n') == std::string::npos, "envelope spans lines");
  tembro::Json back = tembro::Json::parse(bytes, nullptr, false);
  check(back.is_object(), "envelope is not a JSON object");
  auto ok = back.find("ok");
  check(ok != back.end() && ok->is_boolean(), "envelope without a boolean ok");
  return 0;
}
