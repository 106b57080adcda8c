// The calendar service of the helper itself: answers the authorization
// status from the folders' permission bits, as the home store does, and
// loads tembro-calendar.so only when a store is opened or access is asked
// for. perm-status and the access gate thus never pay for libical.
#include <stdexcept>
#include <utility>

#include "cli/error.h"
#include "modules/calendar_module.h"
#include "modules/module.h"
#include "platform/files.h"
#include "platform/home/calendar_home.h"

namespace tembro {
namespace {

class Object {
 public:
  Object() : module_(modules::kCalendarObject) {
    guard_ = reinterpret_cast<modules::GuardEntry*>(module_.symbol(modules::kCalendarGuard));
    make_ = reinterpret_cast<modules::CalendarServiceEntry*>(module_.symbol(modules::kCalendarService));
  }

  // Throws the failure envelope's error when the object is missing.
  void require() const {
    if (!module_) throw HelperError{"internal", module_.error()};
    if (!guard_ || !make_) {
      throw HelperError{"internal", "The helper's " + std::string(modules::kCalendarObject) +
                                        " doesn't belong to this version of the helper."};
    }
  }

  // Runs f() in the object; what it throws there is thrown here again.
  template <typename F>
  void run(F&& f) const {
    require();
    std::string error;
    auto body = [](void* context) { (*static_cast<F*>(context))(); };
    if (!guard_(body, &f, error)) throw std::runtime_error(error.empty() ? "Out of memory." : error);
  }

  std::unique_ptr<CalendarService> makeService(Files& files) const {
    std::unique_ptr<CalendarService> service;
    run([&] { make_(files, service); });
    return service;
  }

 private:
  modules::Module module_;
  modules::GuardEntry* guard_ = nullptr;
  modules::CalendarServiceEntry* make_ = nullptr;
};

const Object& object() {
  static const Object loaded;  // never unloaded: its objects live until exit
  return loaded;
}

class ObjectStore final : public CalendarStore {
 public:
  explicit ObjectStore(std::unique_ptr<CalendarStore> inner) : inner_(std::move(inner)) {}
  ~ObjectStore() override {
    // Destroyed in the object too, where its destructor may throw nothing.
    try {
      object().run([&] { inner_.reset(); });
    } catch (...) {
    }
  }

  std::vector<Calendar> calendars(EntityType type) override {
    std::vector<Calendar> out;
    object().run([&] { out = inner_->calendars(type); });
    return out;
  }
  std::optional<Calendar> defaultCalendar(EntityType type) override {
    std::optional<Calendar> out;
    object().run([&] { out = inner_->defaultCalendar(type); });
    return out;
  }
  std::optional<std::vector<Event>> events(double from, double to, const std::vector<Calendar>* calendars,
                                           double timeLimit) override {
    std::optional<std::vector<Event>> out;
    object().run([&] { out = inner_->events(from, to, calendars, timeLimit); });
    return out;
  }
  void fetchReminders(std::optional<std::vector<Calendar>> lists, bool includeCompleted,
                      std::function<void(std::vector<Reminder>)> completion) override {
    object().run([&] { inner_->fetchReminders(std::move(lists), includeCompleted, std::move(completion)); });
  }
  SaveResult saveEvent(const NewEvent& event, const Calendar& calendar) override {
    SaveResult out;
    object().run([&] { out = inner_->saveEvent(event, calendar); });
    return out;
  }
  SaveResult saveReminder(const NewReminder& reminder, const Calendar& list) override {
    SaveResult out;
    object().run([&] { out = inner_->saveReminder(reminder, list); });
    return out;
  }

 private:
  std::unique_ptr<CalendarStore> inner_;
};

class ObjectCalendarService final : public CalendarService {
 public:
  explicit ObjectCalendarService(Files& files) : files_(files) {}
  ~ObjectCalendarService() override {
    if (!inner_) return;
    try {
      object().run([&] { inner_.reset(); });
    } catch (...) {
    }
  }

  // The home store's own rule, which the helper links: no object loaded.
  int authorizationStatus(EntityType type) override {
    return home::rootStatus(files_.homeDirectory(), type);
  }

  void requestAccess(EntityType type, std::function<void()> completion) override {
    CalendarService& service = inner();
    object().run([&] { service.requestAccess(type, std::move(completion)); });
  }

  std::unique_ptr<CalendarStore> makeStore() override {
    CalendarService& service = inner();
    std::unique_ptr<CalendarStore> store;
    object().run([&] { store = service.makeStore(); });
    return std::make_unique<ObjectStore>(std::move(store));
  }

 private:
  CalendarService& inner() {
    if (!inner_) inner_ = object().makeService(files_);
    return *inner_;
  }

  Files& files_;
  std::unique_ptr<CalendarService> inner_;
};

}  // namespace

std::unique_ptr<CalendarService> makeHomeCalendarService(Files& files) {
  return std::make_unique<ObjectCalendarService>(files);
}

}  // namespace tembro
