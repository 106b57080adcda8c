// The objects the helper loads for some commands (src/modules): found
// beside the real executable in both layouts, and a missing or broken
// object answered with one envelope. The helper's own image is checked to
// hold none of what the objects carry.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/json.h"
#include "fixtures/chatdb.h"
#include "fixtures/vcards.h"
#include "fixtures/vdir.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::runProcess;
using test::TempDir;

const std::string kObjectFolder = std::string(TEMBRO_BUILD_DIR) + "/lib/tembro-helper";

// A home with one event and one reminder list.
void writeHome(const std::string& home) {
  std::string work = fixtures::addCalendar(fixtures::eventsRoot(home), "work", "Work");
  fixtures::addItem(work, "a.ics",
                    "BEGIN:VEVENT\nUID:a\nDTSTAMP:20260101T000000Z\nDTSTART:20260105T100000Z\n"
                    "DTEND:20260105T110000Z\nSUMMARY:Planning\nEND:VEVENT");
  fixtures::addCalendar(fixtures::remindersRoot(home), "todo", "To do");
}

// A UTF-16 (little-endian, with its mark) card of Zoë Ünal.
void writeUtf16Contact(const std::string& home) {
  std::u16string card = u"\uFEFFBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\u00EB \u00DCnal\r\nN:\u00DCnal;Zo\u00EB;;;\r\nEND:VCARD\r\n";
  std::string bytes;
  for (char16_t u : card) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  fixtures::writeContactsFile(home, "wide.vcf", bytes);
}

// A copy of the built helper at `path`, the objects it loads left behind.
void copyHelper(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(test::helperPath(), path);
}

Json answer(const std::string& helper, const std::string& home, const std::vector<std::string>& args) {
  ProcessOptions options;
  options.env = {{"HOME", home}, {"TZ", "UTC"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  std::vector<std::string> argv{helper};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = runProcess(helper, argv, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one line
  return Json::parse(r.out);
}

const std::vector<std::vector<std::string>> kCalendarCommands = {
    {"calendar-list", R"({"from":0,"to":4102444800000})"},
    {"calendar-create", R"({"title":"x","start":1767261600000,"end":1767265200000})"},
    {"reminders-list", "{}"},
    {"reminders-create", R"({"title":"x"})"},
};

TEST(CalendarObject, FoundBesideTheRealExecutableInBothLayouts) {
  TempDir dir;
  writeHome(dir / "home");
  // Installed: bin/tembro-helper and lib/tembro-helper/, reached through a
  // symbolic link from elsewhere (the real path decides).
  copyHelper(dir / "prefix/bin/tembro-helper");
  fs::create_directories(dir / "prefix/lib/tembro-helper");
  for (const char* object : {"tembro-calendar.so", "tembro-charset.so"}) {
    fs::copy_file(kObjectFolder + "/" + object, dir / "prefix/lib/tembro-helper/" + object);
  }
  writeUtf16Contact(dir / "home");
  fs::create_symlink(dir / "prefix/bin/tembro-helper", dir / "linked-helper");
  for (const std::string& helper : {test::helperPath(), dir / "linked-helper"}) {
    Json listed = answer(helper, dir / "home", kCalendarCommands[0]);
    EXPECT_EQ(listed["ok"], true) << helper << ": " << listed.dump();
    EXPECT_EQ(listed["events"][0]["title"], "Planning") << helper;
    Json found = answer(helper, dir / "home", {"contacts-search", R"({"query":"zoe"})"});
    EXPECT_EQ(found["contacts"][0]["name"], "Zoë Ünal") << helper << ": " << found.dump();
  }
}

TEST(CharsetObject, OnlyTextInALegacySetNeedsIt) {
  TempDir dir;
  copyHelper(dir / "bin/tembro-helper");
  const std::string helper = dir / "bin/tembro-helper";
  fixtures::writeContactsFile(dir / "home", "plain.vcf",
                              fixtures::vcard({"FN:Anna Berg", "N:Berg;Anna;;;"}));
  Json plain = answer(helper, dir / "home", {"contacts-search", R"({"query":"anna"})"});
  EXPECT_EQ(plain["contacts"][0]["name"], "Anna Berg") << plain.dump();
  // A UTF-16 export cannot be read without the converters: said, not
  // passed over as if the book had no such card.
  writeUtf16Contact(dir / "home");
  Json wide = answer(helper, dir / "home", {"contacts-search", R"({"query":"zoe"})"});
  EXPECT_EQ(wide["ok"], false);
  EXPECT_EQ(wide["code"], "internal");
  EXPECT_NE(wide.value("message", "").find("tembro-charset.so"), std::string::npos) << wide.dump();
}

TEST(CalendarObject, MissingOrBrokenObjectIsAnEnvelope) {
  TempDir dir;
  writeHome(dir / "home");
  copyHelper(dir / "bin/tembro-helper");
  const std::string helper = dir / "bin/tembro-helper";
  const std::string object = dir / "lib/tembro-helper/tembro-calendar.so";
  struct Case {
    const char* name;
    void (*make)(const std::string& object);
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}},
      {"a FIFO", [](const std::string& o) { ASSERT_EQ(::mkfifo(o.c_str(), 0644), 0); }},
      {"not an object", [](const std::string& o) { test::writeFile(o, "not an ELF file\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "lib");
    fs::create_directories(dir / "lib/tembro-helper");
    c.make(object);
    for (const auto& command : kCalendarCommands) {
      Json a = answer(helper, dir / "home", command);
      EXPECT_EQ(a["ok"], false) << command[0];
      EXPECT_EQ(a["code"], "internal") << command[0];
      EXPECT_NE(a.value("message", "").find("tembro-calendar.so"), std::string::npos) << a.dump();
    }
    // Nothing else needs it: the status comes from the folders.
    Json status = answer(helper, dir / "home", {"perm-status"});
    EXPECT_EQ(status["calendar"], "granted");
    EXPECT_EQ(status["reminders"], "granted");
  }
  EXPECT_FALSE(fs::exists(dir / "home/Library/Reminders/todo/x.ics"));
  std::size_t items = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "home/Library/Reminders/todo")) ++items;
  EXPECT_EQ(items, 1u);  // the displayname only: nothing saved
}

TEST(Objects, HelperImageHoldsNoneOfTheirLibraries) {
  auto symbols = runProcess("/usr/bin/nm", {"/usr/bin/nm", test::helperPath()});
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  ASSERT_NE(symbols.out.find("makeHomeCalendarService"), std::string::npos);  // the table is there
  for (const char* name : {"icalparser_parse_string", "icalcomponent_new", "ucal_open", "ucnv_open", "ucnv_convert",
                           "sqlite3VdbeExec", "sqlite3Parser"}) {
    EXPECT_EQ(symbols.out.find(name), std::string::npos) << name << " is linked into the helper";
  }
  // Nor any of ICU: its C++ namespace (icu_NN, mangled) or its data.
  EXPECT_EQ(symbols.out.find("6icu_"), std::string::npos) << "ICU code is linked into the helper";
  EXPECT_EQ(symbols.out.find("icudt"), std::string::npos) << "ICU data is linked into the helper";
  auto object = runProcess("/usr/bin/nm", {"/usr/bin/nm", kObjectFolder + "/tembro-calendar.so"});
  EXPECT_NE(object.out.find("icalparser_parse_string"), std::string::npos);
  auto sqlite = runProcess("/usr/bin/nm", {"/usr/bin/nm", kObjectFolder + "/tembro-sqlite.so"});
  EXPECT_NE(sqlite.out.find("sqlite3VdbeExec"), std::string::npos);
}

// Only the commands that open a Messages database load SQLite; without its
// object they answer "internal", naming it, and the others answer as ever.
TEST(SqliteObject, MissingObjectIsAnEnvelopeOfTheCommandsThatOpenTheDatabase) {
  TempDir dir;
  const std::string home = dir / "home";
  {
    fixtures::ChatDbWriter w(fixtures::chatDbPath(home));
    const auto anna = w.addHandle("+14155550123");
    const auto chat = w.addChat({"iMessage;-;+14155550123", std::nullopt, "+14155550123"}, {anna});
    w.addMessage(chat, {.date = fixtures::dbTime(1750000000), .text = "Ferry at nine?", .handle = anna});
  }
  copyHelper(dir / "bin/tembro-helper");
  const std::string helper = dir / "bin/tembro-helper";
  fs::create_directories(dir / "lib/tembro-helper");
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"messages-chats"}, {"messages-history", R"({"chat":1})"}, {"messages-search", R"({"query":"ferry","since":0})"}}) {
    Json a = answer(helper, home, command);
    EXPECT_EQ(a["ok"], false) << command[0];
    EXPECT_EQ(a["code"], "internal") << command[0];
    EXPECT_NE(a.value("message", "").find("tembro-sqlite.so"), std::string::npos) << a.dump();
  }
  EXPECT_EQ(answer(helper, home, {"perm-status"})["ok"], true);
  Json unknown = answer(helper, home, {"nosuch", "{}"});
  EXPECT_EQ(unknown["message"], "unknown command nosuch");
  // With the object beside it, the same copy answers.
  fs::copy_file(kObjectFolder + "/tembro-sqlite.so", dir / "lib/tembro-helper/tembro-sqlite.so");
  Json chats = answer(helper, home, {"messages-chats"});
  EXPECT_EQ(chats["ok"], true) << chats.dump();
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEMBRO_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TEMBRO_TEST_SANITIZED 1
#endif

// The helper starts with the C library alone: libm is taken at the first
// call of one of its functions (src/modules/libm_loader.c).
TEST(Objects, HelperStartsWithoutLibm) {
#ifdef TEMBRO_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizers' run-time brings libm of its own";
#endif
  auto dynamic = runProcess("/usr/bin/readelf", {"/usr/bin/readelf", "-d", test::helperPath()});
  ASSERT_EQ(dynamic.status, 0) << dynamic.err;
  ASSERT_NE(dynamic.out.find("Shared library: [libc.so.6]"), std::string::npos) << dynamic.out;
  EXPECT_EQ(dynamic.out.find("libm.so"), std::string::npos) << dynamic.out;
}

}  // namespace
}  // namespace tembro
