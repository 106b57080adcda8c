#pragma once
// The home-folder calendar store: vdir folders under ~/Library/Calendars and
// ~/Library/Reminders, one iCalendar object per .ics file.
#include <fcntl.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/store.h"

namespace tembro::home {

// An open file descriptor, closed when dropped.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when the close reported an error (data not taken).
  bool close();

 private:
  int fd_;
};

// Where a kind of item lives under the home directory.
const char* rootName(EntityType type);

// Raw authorization status (see CalendarService) of the root folder of a
// kind of item under `home`: the permission bits decide, not who asks; 0
// without a home directory.
int rootStatus(const std::string& home, EntityType type);

// While it lives, standard error goes to /dev/null. libical writes some
// parser warnings straight to stderr, whatever its error settings say, and
// the helper never writes there.
class SilencedStderr {
 public:
  SilencedStderr();
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;
  ~SilencedStderr();

 private:
  int saved_ = -1;  // the original descriptor 2, or -1 when it was closed
};

// The calendars under a root in store order; `id` is the folder's path.
std::vector<Calendar> listCalendars(const std::string& root);

// Largest item file read; a larger one is skipped as unreadable.
inline constexpr long long kMaxItemBytes = 4 << 20;

// A whole regular file of at most `limit` bytes into `out`; false when it
// cannot be read, is not a regular file, or is larger. Never blocks on a
// FIFO or a device. A relative path is taken from the folder `dir` is open
// on (AT_FDCWD: the working directory).
bool readWhole(int dir, const char* path, std::string& out, long long limit = kMaxItemBytes);
inline bool readWhole(const std::string& path, std::string& out, long long limit = kMaxItemBytes) {
  return readWhole(AT_FDCWD, path.c_str(), out, limit);
}

// A calendar folder held open while its items are read: each item is opened
// relative to it, so the kernel walks the folder's path once, not once per
// item. Reading is safe from several threads at once.
class ItemFolder {
 public:
  explicit ItemFolder(const std::string& path);
  // The .ics items, by file name; none when the folder cannot be read.
  const std::vector<std::string>& names() const { return names_; }
  bool read(const std::string& name, std::string& out) const;

 private:
  UniqueFd fd_;
  std::vector<std::string> names_;
};

// Makes libical quiet and non-fatal; cheap after the first call.
void setUpLibical();

// Most occurrences one listing keeps: the earliest this many of its
// window, in all calendars. A window of dense series would otherwise cost
// memory and time for what no one reads.
inline constexpr std::size_t kListingBudget = 100'000;

// Keeps the kListingBudget earliest occurrences (store order among equal
// starts) once there are twice as many, and moves `to` down to the last
// start kept: nothing that starts later can be among them.
void keepEarliest(std::vector<Event>& events, double& to);

// Appends the occurrences of one item that overlap [from, to), within the
// listing's budget (see keepEarliest, which may lower `to`). A file that
// does not parse adds nothing. False when the deadline passed before all
// were found.
bool gatherEvents(const char* ics, const std::string& calendarTitle, double from, double& to,
                  std::chrono::steady_clock::time_point deadline, std::vector<Event>& out);
inline bool collectEvents(const char* ics, const std::string& calendarTitle, double from, double to,
                          std::chrono::steady_clock::time_point deadline, std::vector<Event>& out) {
  return gatherEvents(ics, calendarTitle, from, to, deadline, out);
}

// Appends the reminders of one item (incomplete ones only unless
// `includeCompleted`): readPlainReminders, else libical.
void collectReminders(const char* ics, const std::string& listTitle, bool includeCompleted,
                      std::vector<Reminder>& out);
// The reminders of an item in the plain form nearly every task program
// writes (one calendar of to-dos and their alarms; summary, notes, status,
// priority and due date without parameters, the due date a day, a floating
// time or a UTC time), as libical reads them. False, with nothing added,
// for any other item.
bool readPlainReminders(std::string_view ics, const std::string& listTitle, bool includeCompleted,
                        std::vector<Reminder>& out);
// The reminders of any item, through libical's tree.
void readRemindersWithLibrary(const char* ics, const std::string& listTitle, bool includeCompleted,
                              std::vector<Reminder>& out);

// iCalendar text of new items, identified by `uid`, stamped at `now`.
std::string eventText(const NewEvent& event, const std::string& uid, double now);
std::string reminderText(const NewReminder& reminder, const std::string& uid, double now);

// A fresh random (version 4) UUID in lower-case text form.
std::string newUid();

// Writes `<uid>.ics` into the folder atomically: a temporary file in the same
// folder, flushed, then renamed into place. On failure nothing is left and
// the error is the system's description.
SaveResult saveItem(const std::string& folder, const std::string& uid, std::string_view contents);

}  // namespace tembro::home
