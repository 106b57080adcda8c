#pragma once
// The bundle of platform services every command reaches the system through.
// main() builds the services of this system; tests build fakes.
#include <memory>

#include "calendar/store.h"
#include "contacts/store.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/files.h"

namespace tembro {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Files& files() = 0;
  virtual Clock& clock() = 0;
  virtual Desktop& desktop() = 0;
  virtual CalendarService& calendars() = 0;
  virtual ContactService& contacts() = 0;
};

// The services of this system. Each is made on first use, so a command pays
// only for what it touches.
std::unique_ptr<Platform> makeSystemPlatform();

}  // namespace tembro
