// Permission states and requests in-process, over fake stores and a fake
// desktop.
#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "permissions/permissions.h"

namespace tembro::test {
namespace {

// The two tables differ only at 4, which is write_only for calendars and granted for contacts.
// Values outside 0 to 4, here 5 and -1, must give "unknown".
TEST(PermissionStates, RawStatusesMapToWords) {
  const std::pair<int, const char*> calendar[] = {{0, "not_determined"}, {1, "denied"}, {2, "denied"},
                                                  {3, "granted"}, {4, "write_only"}, {5, "unknown"}, {-1, "unknown"}};
  const std::pair<int, const char*> contacts[] = {{0, "not_determined"}, {1, "denied"}, {2, "denied"},
                                                  {3, "granted"}, {4, "granted"}, {5, "unknown"}, {-1, "unknown"}};
  for (const auto& [raw, word] : calendar) {
    FakePlatform p;
    // Reminders stay at 3 while events change, so reading the wrong entity type shows. With events
    // at 0 the answers must be "not_determined" and "granted".
    p.fakeCalendars.status = {{EntityType::events, raw}, {EntityType::reminders, 3}};
    Context ctx = makeContext(p);
    EXPECT_EQ(ekStatus(ctx, EntityType::events), word) << raw;
    EXPECT_EQ(ekStatus(ctx, EntityType::reminders), "granted");
  }
  for (const auto& [raw, word] : contacts) {
    FakePlatform p;
    p.fakeContacts.status = raw;
    Context ctx = makeContext(p);
    EXPECT_EQ(contactsStatus(ctx), word) << raw;
  }
  // The vectors are compared in order, and PermStatusReportsSevenFieldsWithoutAsking expects its
  // consent checks in this same order.
  EXPECT_EQ(automationBundles(), (std::vector<std::pair<std::string, std::string>>{
                                     {"mail", "com.apple.mail"},
                                     {"notes", "com.apple.Notes"},
                                     {"messages", "com.apple.MobileSMS"}}));
}

// The word follows the code of the consent check: -600 gives "not_running" although the app is in
// the list of running ones.
TEST(PermissionStates, AutomationCodesMapToWords) {
  const std::pair<int, const char*> codes[] = {{0, "granted"},           {-600, "not_running"}, {-1743, "denied"},
                                               {-1744, "not_determined"}, {-1712, "unknown"},    {1, "unknown"}};
  for (const auto& [code, word] : codes) {
    FakePlatform p;
    p.fakeDesktop.apps = {{.pid = 7, .bundleIdentifier = "com.apple.Notes"}};
    p.fakeDesktop.consentCode = code;
    Context ctx = makeContext(p);
    EXPECT_EQ(automationStatus(ctx, "com.apple.Notes", false), word) << code;
  }
  FakePlatform p;
  // Without a working descriptor the answer is "unknown", not the "not_running" that an app
  // missing from the list gets elsewhere in these tests.
  p.fakeDesktop.descriptorWorks = false;
  Context ctx = makeContext(p);
  EXPECT_EQ(automationStatus(ctx, "com.apple.mail", true), "unknown");
}

TEST(PermissionStates, PermStatusReportsSevenFieldsWithoutAsking) {
  FakePlatform p;
  p.fakeCalendars.status = {{EntityType::events, 3}, {EntityType::reminders, 0}};
  p.fakeContacts.status = 2;
  // Mail is left out on purpose. One consent code of -1744 then has to give "not_running" for mail
  // and "not_determined" for the two running apps.
  p.fakeDesktop.apps = {{.pid = 3, .bundleIdentifier = "com.apple.Notes"}, {.pid = 4, .bundleIdentifier = "com.apple.MobileSMS"}};
  p.fakeDesktop.consentCode = -1744;
  Json r = runCommand(p, "perm-status");
  // The dumped text is compared, so the order of the fields is fixed along with their values.
  EXPECT_EQ(r.dump(), R"({"calendar":"granted","reminders":"not_determined","contacts":"denied",)"
                      R"("mail":"not_running","notes":"not_determined","messages":"not_determined",)"
                      R"("fullDiskAccess":"denied"})");
  // The second member says whether the check may prompt. It must be false for all three, and mail
  // is checked even though it isn't running.
  EXPECT_EQ(p.fakeDesktop.consentChecks, (std::vector<std::pair<std::string, bool>>{
                                              {"com.apple.mail", false},
                                              {"com.apple.Notes", false},
                                              {"com.apple.MobileSMS", false}}));
  // Contacts stand at 2 and reminders at 0, yet a status report must not ask either store for
  // access.
  EXPECT_EQ(p.fakeContacts.requests, 0);
  EXPECT_TRUE(p.fakeCalendars.requests.empty());
}

TEST(PermissionRequests, StoreKindsAskThenReport) {
  {
    FakePlatform p;
    p.fakeCalendars.status = {{EntityType::events, 0}, {EntityType::reminders, 0}};
    // Only events change after the request. Calendar therefore moves from 0 to 3 and reads
    // "granted", which proves that the status is read after asking, while reminders stay at 0.
    p.fakeCalendars.statusAfterRequest = {{EntityType::events, 3}};
    Json r = runCommand(p, "perm-request", R"({"kind":"calendar"})");
    EXPECT_EQ(r.at("calendar"), "granted");
    EXPECT_EQ(r.at("reminders"), "not_determined");
    EXPECT_EQ(p.fakeCalendars.requests, std::vector<EntityType>{EntityType::events});
  }
  {
    FakePlatform p;
    // Raw value 4 maps to "write_only" for reminders as it does for events.
    p.fakeCalendars.statusAfterRequest = {{EntityType::reminders, 4}};
    Json r = runCommand(p, "perm-request", R"({"kind":"reminders"})");
    EXPECT_EQ(r.at("reminders"), "write_only");
    EXPECT_EQ(p.fakeCalendars.requests, std::vector<EntityType>{EntityType::reminders});
  }
  // 2 is denied and gets an answer; 3 is granted and gets none. Both must report the status that
  // was already there.
  for (int decided : {2, 3}) {
    // Asked even when decided; a request left unanswered only costs its wait.
    FakePlatform p;
    p.fakeContacts.status = decided;
    p.fakeContacts.answerRequests = decided == 2;
    Json r = runCommand(p, "perm-request", R"({"kind":"contacts"})");
    EXPECT_EQ(r.at("contacts"), decided == 2 ? "denied" : "granted");
    EXPECT_EQ(r.size(), 6u);  // no "fullDiskAccess"
    EXPECT_EQ(p.fakeContacts.requests, 1);
    // The recorded wait is 120 whether or not an answer came, so it is the limit passed to the
    // clock and not the time spent.
    EXPECT_EQ(p.fakeClock.waits, std::vector<double>{120});
    // Asking for contacts access must not create a contact store.
    EXPECT_EQ(p.fakeContacts.storesMade, 0);
  }
}

TEST(PermissionRequests, AutomationLaunchesOnlyWhatIsInstalledAndNotRunning) {
  const RunningApp mail{.pid = 11, .bundleIdentifier = "com.apple.mail"};
  {
    // Running: no launch, no pause; the prompting check, then all six fields.
    FakePlatform p;
    p.fakeDesktop.apps = {mail};
    p.fakeDesktop.installed = {{"com.apple.mail", "/Applications/Mail.app"}};
    // A code of 0 grants mail only, since notes and messages aren't in the running list and stay
    // "not_running". Calendars and contacts are left at the fakes' defaults, which read as
    // granted.
    p.fakeDesktop.consentCode = 0;
    Json r = runCommand(p, "perm-request", R"({"kind":"mail"})");
    EXPECT_EQ(r.dump(), R"({"calendar":"granted","reminders":"granted","contacts":"granted",)"
                        R"("mail":"granted","notes":"not_running","messages":"not_running"})");
    EXPECT_TRUE(p.fakeDesktop.opened.empty());
    EXPECT_TRUE(p.fakeClock.sleeps.empty());
    EXPECT_TRUE(p.fakeClock.waits.empty());
    // This stops the test when the list is empty, because front() on an empty vector is undefined.
    ASSERT_FALSE(p.fakeDesktop.consentChecks.empty());
    // Only the first check is pinned to prompting; it has to come before the checks made for the
    // report.
    EXPECT_EQ(p.fakeDesktop.consentChecks.front(), std::make_pair(std::string("com.apple.mail"), true));
  }
  {
    // Not installed: nothing to launch; the check still runs.
    FakePlatform p;
    // With no installed entry there is no path to open, so the one second pause is skipped as
    // well.
    Json r = runCommand(p, "perm-request", R"({"kind":"notes"})");
    EXPECT_EQ(r.at("notes"), "not_running");
    EXPECT_TRUE(p.fakeDesktop.opened.empty());
    EXPECT_TRUE(p.fakeClock.sleeps.empty());
    EXPECT_EQ(p.fakeDesktop.consentChecks.front(), std::make_pair(std::string("com.apple.Notes"), true));
  }
  // An unanswered launch must take the same steps as an answered one: the pause and the prompting
  // check still follow.
  for (bool launchAnswers : {true, false}) {
    // Installed, not running: launched hidden in the background, waited
    // for (at most 15 s), then one second's pause before the check.
    FakePlatform p;
    p.fakeDesktop.installed = {{"com.apple.MobileSMS", "/Applications/Messages.app"}};
    p.fakeDesktop.answerOpen = launchAnswers;
    Json r = runCommand(p, "perm-request", R"({"kind":"messages"})");
    // The test never adds the app to the running list, so even an answered launch ends as
    // "not_running".
    EXPECT_EQ(r.at("messages"), "not_running");
    // Fatal on a wrong count, because the next lines index the first entry.
    ASSERT_EQ(p.fakeDesktop.opened.size(), 1u);
    EXPECT_EQ(p.fakeDesktop.opened[0].first, "/Applications/Messages.app");
    EXPECT_FALSE(p.fakeDesktop.opened[0].second.activates);
    EXPECT_TRUE(p.fakeDesktop.opened[0].second.hides);
    EXPECT_EQ(p.fakeClock.waits, std::vector<double>{15});
    EXPECT_EQ(p.fakeClock.sleeps, std::vector<double>{1});
    EXPECT_EQ(p.fakeDesktop.consentChecks.front(), std::make_pair(std::string("com.apple.MobileSMS"), true));
  }
}

// A kind must match exactly, including case and spaces. A missing or non-string kind counts as an
// empty name, so the message ends in a space; " mail" keeps its own space and gives two in a row.
TEST(PermissionRequests, UnknownKindsFail) {
  for (const auto& [args, message] : std::vector<std::pair<std::string, std::string>>{
           {"{}", "unknown permission "},
           {R"({"kind":5})", "unknown permission "},
           {R"({"kind":"Calendar"})", "unknown permission Calendar"},
           {R"({"kind":"fullDiskAccess"})", "unknown permission fullDiskAccess"},
           {R"({"kind":" mail"})", "unknown permission  mail"},
       }) {
    FakePlatform p;
    EXPECT_EQ(runCommand(p, "perm-request", args), failure("invalid", message)) << args;
    // An unknown kind is refused before any app is checked for consent.
    EXPECT_TRUE(p.fakeDesktop.consentChecks.empty());
  }
}

}  // namespace
}  // namespace tembro::test
