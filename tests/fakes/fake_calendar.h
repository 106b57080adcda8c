#pragma once
// A calendar service with settable statuses.
#include <map>

#include "calendar/store.h"

namespace tembro::test {

class FakeCalendarService : public CalendarService {
 public:
  int authorizationStatus(EntityType type) override { return status[type]; }
  void requestAccess(EntityType type, std::function<void()> completion) override {
    requests.push_back(type);
    if (auto it = statusAfterRequest.find(type); it != statusAfterRequest.end()) status[type] = it->second;
    if (answerRequests) completion();
  }
  std::unique_ptr<CalendarStore> makeStore() override {
    ++storesMade;
    return std::make_unique<CalendarStore>();
  }

  std::map<EntityType, int> status{{EntityType::events, 3}, {EntityType::reminders, 3}};
  std::map<EntityType, int> statusAfterRequest;
  bool answerRequests = true;
  std::vector<EntityType> requests;
  int storesMade = 0;
};

}  // namespace tembro::test
