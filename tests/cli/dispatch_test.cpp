// The dispatcher in-process: argument parsing into the context, and the
// mapping of every kind of error to one failure.
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "cli/error.h"
#include "fakes/fake_platform.h"

namespace tembro::test {
namespace {

// A platform whose calendar service throws, to reach the dispatcher with
// errors that are not HelperError.
template <typename Error>
class ThrowingPlatform : public FakePlatform {
 public:
  explicit ThrowingPlatform(Error e) : error_(std::move(e)) {}
  CalendarService& calendars() override { throw error_; }

 private:
  Error error_;
};

TEST(Dispatch, OtherErrorsBecomeInternalWithTheirDescription) {
  ThrowingPlatform<std::runtime_error> runtime(std::runtime_error("the store fell over"));
  EXPECT_EQ(runCommand(runtime, "perm-status"), failure("internal", "the store fell over"));

  ThrowingPlatform<std::bad_alloc> noMemory{std::bad_alloc()};
  EXPECT_EQ(runCommand(noMemory, "perm-status"), failure("internal", std::bad_alloc().what()));

  ThrowingPlatform<HelperError> helper(HelperError{"timeout", "Slow."});
  EXPECT_EQ(runCommand(helper, "perm-status"), failure("timeout", "Slow."));
}

TEST(Dispatch, CommandWordsAreExact) {
  EXPECT_NE(findCommand("messages-search"), nullptr);
  EXPECT_NE(findCommand("pty"), nullptr);
  EXPECT_EQ(findCommand("Info"), nullptr);
  EXPECT_EQ(findCommand("info "), nullptr);
  EXPECT_EQ(findCommand(""), nullptr);
}

TEST(Dispatch, PermStatusHasSevenFieldsWithFullDiskAccessAsWord) {
  FakePlatform platform;
  platform.fakeCalendars.status[EntityType::events] = 4;
  platform.fakeCalendars.status[EntityType::reminders] = 0;
  platform.fakeContacts.status = 4;
  Json r = runCommand(platform, "perm-status");
  EXPECT_EQ(r.size(), 7u) << r.dump();
  EXPECT_EQ(r["calendar"], "write_only");
  EXPECT_EQ(r["reminders"], "not_determined");
  EXPECT_EQ(r["contacts"], "granted");
  EXPECT_EQ(r["mail"], "not_running");
  // No Messages database in the fake home: Full Disk Access reads as refused.
  EXPECT_EQ(r["fullDiskAccess"], "denied");
}

}  // namespace
}  // namespace tembro::test
