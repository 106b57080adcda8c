/*
 * Builds the platform's services on first use and hands out references to them, so a command pays
 * only for what it touches. The platform owns every service, and the references stay valid only as
 * long as it lives. Asking for the desktop, calendars or contacts also creates the services they
 * are built from.
 */
#include "platform/platform.h"

namespace tembro {
namespace {

class SystemPlatform final : public Platform {
 public:
  Files& files() override {
    if (!files_) files_ = makePosixFiles();
    return *files_;
  }
  Clock& clock() override {
    if (!clock_) clock_ = makeSystemClock();
    return *clock_;
  }
  Desktop& desktop() override {
    if (!desktop_) desktop_ = makeSystemDesktop(files(), clock());
    return *desktop_;
  }
  CalendarService& calendars() override {
    if (!calendars_) calendars_ = makeHomeCalendarService(files());
    return *calendars_;
  }
  ContactService& contacts() override {
    if (!contacts_) contacts_ = makeHomeContactService(files());
    return *contacts_;
  }

 private:
  // Declared first so that it is destroyed last: the others may hold it.
  std::unique_ptr<Files> files_;
  // Also declared before the desktop, which is built with it and so is destroyed first.
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<CalendarService> calendars_;
  std::unique_ptr<ContactService> contacts_;
};

}  // namespace

std::unique_ptr<Platform> makeSystemPlatform() { return std::make_unique<SystemPlatform>(); }

}  // namespace tembro
