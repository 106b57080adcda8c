// Occurrences of a few hundred generated series against an independent
// expansion: python-dateutil with zoneinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

#include "cli/json.h"
#include "fixtures/vdir.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

// Runs a Python script and the calendar helper over the same folder and compares their occurrences
// as pairs of title and start in Unix seconds. Each seed gets its own round: the folder is
// emptied, the script runs first, then the helper lists the same window with HOME set to the
// temporary directory.
TEST(CalendarReference, OccurrencesMatchDateutil) {
  TempDir home;
  std::string folder = fixtures::addCalendar(fixtures::eventsRoot(home.path()), "gen");
  // 1 March to 15 April 2025: clocks change in both hemispheres.
  const long long from = 1740787200, to = 1744675200;
  for (const char* seed : {"12", "7"}) {
    SCOPED_TRACE(seed);
    // Both seeds share one folder, so items left from seed 12 would show up as extra under seed 7.
    for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
    ProcessResult ref = runProcess("/usr/bin/python3",
                                   {"python3", std::string(TEMBRO_SOURCE_DIR) + "/tests/calendar/reference_occurrences.py",
                                    folder, std::to_string(from), std::to_string(to), seed});
    ASSERT_EQ(ref.status, 0) << ref.err;
    std::vector<std::pair<std::string, long long>> want;
    for (const Json& o : Json::parse(ref.out)) want.emplace_back(o[0].get<std::string>(), o[1].get<long long>());
    ASSERT_GT(want.size(), 300u);  // the window holds many instances, not a few

    // The helper takes milliseconds, so 1740787200 goes out as 1740787200000. The high limit keeps
    // a cut-off list from looking like missing occurrences.
    ProcessResult r = runHelper({"calendar-list", "{\"from\":" + std::to_string(from * 1000) + ",\"to\":" +
                                                      std::to_string(to * 1000) + ",\"limit\":1000000}"},
                                {.env = {{"HOME", home.path()}, {"TZ", "UTC"}}});
    Json listed = Json::parse(r.out);
    ASSERT_EQ(listed["ok"], true) << r.out;
    std::vector<std::pair<std::string, long long>> got;
    for (const Json& e : listed["events"]) got.emplace_back(e["title"].get<std::string>(), e["start"].get<long long>() / 1000);
    std::sort(got.begin(), got.end());
    std::vector<std::pair<std::string, long long>> missing, extra;
    // set_difference needs both ranges sorted; only got is sorted here, so the script must print
    // its pairs ordered by title, then start. Duplicates count: a pair listed twice but expected
    // once leaves one in extra.
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    auto show = [](const auto& list) {
      std::string s;
      for (const auto& [uid, at] : list) s += uid + "@" + std::to_string(at) + " ";
      return s;
    };
    EXPECT_TRUE(missing.empty()) << "missing: " << show(missing);
    EXPECT_TRUE(extra.empty()) << "extra: " << show(extra);
  }
}

}  // namespace
}  // namespace tembro::test
