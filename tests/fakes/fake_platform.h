#pragma once
// The platform of in-process tests: every service a fake the test can set up
// and inspect.
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "cli/envelope.h"
#include "fakes/fake_calendar.h"
#include "fakes/fake_contacts.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_system.h"
#include "platform/platform.h"

namespace tembro::test {

class FakePlatform : public Platform {
 public:
  Files& files() override { return fakeFiles; }
  Clock& clock() override { return fakeClock; }
  Desktop& desktop() override { return fakeDesktop; }
  CalendarService& calendars() override { return fakeCalendars; }
  ContactService& contacts() override { return fakeContacts; }

  FakeFiles fakeFiles;
  FakeClock fakeClock;
  FakeDesktop fakeDesktop;
  FakeCalendarService fakeCalendars;
  FakeContactService fakeContacts;
};

// Runs one command in-process: `tembro-helper word [json]`; returns the map
// that would be written.
inline Json runCommand(Platform& platform, const std::string& word, const std::string& json = "{}") {
  return run(platform, {"tembro-helper", word, json});
}

// A Context over the platform with the given argument object.
inline Context makeContext(Platform& platform, Json args = Json::object()) {
  Context ctx{platform, {"tembro-helper"}};
  ctx.args = std::move(args);
  return ctx;
}

}  // namespace tembro::test
