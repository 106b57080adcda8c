#pragma once
// A small Messages history and the address book that names its people, for
// the command tests.
#include <string>

#include "fakes/fake_platform.h"
#include "fixtures/chatdb.h"
#include "support/temp_dir.h"

namespace tembro::test {

inline constexpr double kT0 = 1'750'000'000;  // Unix seconds; message times count from here

inline Contact person(std::string given, std::string family, std::vector<std::string> phones,
                      std::vector<std::string> emails = {}) {
  Contact c;
  c.identifier = given + family;
  c.givenName = std::move(given);
  c.familyName = std::move(family);
  for (auto& p : phones) c.phoneNumbers.push_back({"mobile", std::move(p)});
  for (auto& e : emails) c.emailAddresses.push_back({"home", std::move(e)});
  return c;
}

// A fixture home whose chat.db the test fills, seen through the fake
// platform with contacts access granted.
struct MessagesHome {
  TempDir dir;
  FakePlatform platform;
  std::string home = dir / "home";

  MessagesHome() {
    platform.fakeFiles.home = home;
    platform.fakeContacts.status = 3;
    platform.fakeContacts.contacts = {
        person("Anna", "Berg", {"+1 (415) 555-0123"}),
        person("Jonas", "Weber", {"+49 151 12345678"}),
        person("Lena", "Fischer", {}, {"lena.fischer@example.com"}),
        person("Anna", "Duplicate", {"+14155550123"}),  // matches too, but comes second
    };
  }

  fixtures::ChatDbWriter writer() { return fixtures::ChatDbWriter(fixtures::chatDbPath(home)); }

  Json run(const std::string& word, const Json& args = Json::object()) {
    return runCommand(platform, word, args.dump());
  }
};

// Times of the sample: minute k after kT0 in nanoseconds.
inline std::int64_t minute(int k) { return fixtures::dbTime(kT0 + 60.0 * k); }
// The same instant in Unix milliseconds, as the commands answer.
inline double minuteMs(int k) { return (kT0 + 60.0 * k) * 1000; }

}  // namespace tembro::test
