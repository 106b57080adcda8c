// perm-status and perm-request through the built binary, on homes whose
// address-book folder is in each state.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

// What the test puts at Library/Contacts in a new home: nothing, an ordinary folder, a folder that
// can't be listed, or a plain file where the folder should be.
enum class Book { missing, readable, noReadBits, file };

void prepare(const TempDir& home, Book book) {
  const std::string folder = home / "Library/Contacts";
  switch (book) {
    case Book::missing: break;
    case Book::readable: makeDirs(folder); break;
    // Mode 0300 keeps write and search but drops read, so the folder exists and can be entered
    // while listing it fails.
    case Book::noReadBits:
      makeDirs(folder);
      ::chmod(folder.c_str(), 0300);
      break;
    case Book::file: writeFile(folder, ""); break;
  }
}

// Both checks are non-fatal, so the output comes back even from a bad run. A refused request must
// also exit with 0 and leave standard error empty, because the last case below goes through here
// too.
std::string helper(const TempDir& home, const std::vector<std::string>& args) {
  ProcessResult r = runHelper(args, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(PermissionsE2E, StatusAndRequestFollowTheFolder) {
  const std::pair<Book, const char*> cases[] = {
      {Book::missing, "not_determined"}, {Book::readable, "granted"}, {Book::noReadBits, "denied"}, {Book::file, "denied"}};
  for (const auto& [book, word] : cases) {
    SCOPED_TRACE(word);
    TempDir home;
    prepare(home, book);
    // The calendars are another part's; only their field names are fixed here.
    Json status = Json::parse(helper(home, {"perm-status"}));
    EXPECT_EQ(status.at("contacts"), word);
    std::vector<std::string> keys;
    for (const auto& [key, value] : status.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "calendar", "reminders", "contacts", "mail", "notes", "messages",
                                              "fullDiskAccess"}));
    EXPECT_EQ(status.at("mail"), "not_running");
    // A request is answered at once and changes nothing.
    Json after = Json::parse(helper(home, {"perm-request", R"({"kind":"contacts"})"}));
    // A request's answer has no fullDiskAccess, so the field is dropped to let whole objects be
    // compared. This has to come after the key check, which expects it.
    status.erase("fullDiskAccess");
    EXPECT_EQ(after, status);
    EXPECT_EQ(Json::parse(helper(home, {"perm-request", R"({"kind":"messages"})"})), status);
    ::chmod((home / "Library/Contacts").c_str(), 0700);
  }
  TempDir home;
  // Kinds are case-sensitive: "notes" is the known word, "Notes" is refused.
  EXPECT_EQ(helper(home, {"perm-request", R"({"kind":"Notes"})"}),
            "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown permission Notes\"}\n");
}

}  // namespace
}  // namespace tembro::test
