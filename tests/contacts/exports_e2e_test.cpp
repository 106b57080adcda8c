// Address books as phones and mail clients export them, and files that are
// not what their names claim, through the built binary: contacts-search and
// the names in the messages commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/json.h"
#include "fixtures/chatdb.h"
#include "fixtures/vcards.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

using fixtures::vcard;
using fixtures::writeContactsFile;

std::string run(const TempDir& home, const std::vector<std::string>& args) {
  ProcessResult r = runHelper(args, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}, .timeoutSeconds = 30});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r.out;
}

std::vector<std::string> namesFound(const TempDir& home, const std::string& query) {
  Json r = Json::parse(run(home, {"contacts-search", Json{{"query", query}, {"limit", 100000}}.dump()}));
  std::vector<std::string> names;
  for (const Json& c : r.at("contacts")) names.push_back(c.at("name"));
  return names;
}

TEST(ContactExportsE2E, AFileOfFifteenBytes) {
  TempDir home;
  writeContactsFile(home.path(), "a.vcf", "BEGIN:VCARD\nN:A");
  EXPECT_EQ(run(home, {"contacts-search", R"({"query":"a"})"}),
            "{\"ok\":true,\"contacts\":[{\"name\":\"A\",\"emails\":[],\"phones\":[],\"addresses\":[]}]}\n");
}

// A whole address book in one file, as phones and webmail export it, with
// one card broken in the middle: every other card is still found.
TEST(ContactExportsE2E, OneBrokenCardInAWholeBookExport) {
  constexpr int kCards = 2000, kBroken = 1000;
  struct Case {
    const char* why;
    std::vector<std::string> brokenLines;  // replace the broken card's
    bool brokenFound;
  } cases[] = {
      {"soft break before END", {"FN:Person 1000", "NOTE;ENCODING=QUOTED-PRINTABLE:cut off=", "END:VCARD"}, true},
      {"no END", {"FN:Person 1000", "ORG:Export Book"}, true},
      {"over the card limit", {"FN:Person 1000", "ORG:Export Book", "NOTE:" + std::string(5 << 20, 'n'), "END:VCARD"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir home;
    std::string book;
    std::vector<std::string> expected;
    for (int i = 0; i < kCards; ++i) {
      std::string fn = "FN:Person " + std::to_string(i);
      if (i == kBroken) {
        book += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        for (const std::string& line : c.brokenLines) book += line + "\r\n";
        if (c.brokenFound) expected.push_back("Person " + std::to_string(i));
        continue;
      }
      book += vcard({fn, "ORG:Export Book", "EMAIL:p" + std::to_string(i) + "@example.org"});
      expected.push_back("Person " + std::to_string(i));
    }
    writeContactsFile(home.path(), "export.vcf", book);
    // Person 1000 is found by name only where "no END" keeps its ORG line.
    std::vector<std::string> found = namesFound(home, "export book");
    std::erase(expected, std::string("Person 1000"));
    std::erase(found, std::string("Person 1000"));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(namesFound(home, "person 1000").size(), c.brokenFound ? 1u : 0u);
    EXPECT_EQ(namesFound(home, "p1001@example.org"), std::vector<std::string>{"Person 1001"});
  }
}

// Windows mail clients export 2.1: CR LF, Windows-1252 in quoted-printable
// with =0D=0A for line breaks and soft breaks, bare parameters, an inline
// photo and an embedded agent card.
TEST(ContactExportsE2E, WindowsStyle21Export) {
  TempDir home;
  writeContactsFile(home.path(), "outlook.vcf",
                    "BEGIN:VCARD\r\n"
                    "VERSION:2.1\r\n"
                    "N;LANGUAGE=de;CHARSET=Windows-1252:M\xFCller;J\xFCrgen\r\n"
                    "FN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FC=\r\n"
                    "ller\r\n"
                    "ORG:Beispiel GmbH;Vertrieb\r\n"
                    "TITLE:Leiter\r\n"
                    "TEL;WORK;VOICE:+49 30 1234567\r\n"
                    "TEL;CELL;VOICE:+49 151 7654321\r\n"
                    "ADR;WORK;PREF;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:;;Hauptstra=DFe 1=0D=0AHinterhaus=\r\n"
                    ";Berlin;;10115;Deutschland\r\n"
                    "LABEL;WORK;PREF;ENCODING=QUOTED-PRINTABLE:Hauptstra=DFe 1=0D=0A=\r\n"
                    "Berlin 10115\r\n"
                    "EMAIL;PREF;INTERNET:j.mueller@example.de\r\n"
                    "AGENT:\r\n"
                    "BEGIN:VCARD\r\n"
                    "VERSION:2.1\r\n"
                    "FN:Assistenz\r\n"
                    "TEL;WORK:+49 30 1234568\r\n"
                    "END:VCARD\r\n"
                    "PHOTO;TYPE=JPEG;ENCODING=BASE64:\r\n"
                    " /9j/4AAQSkZJRgABAQEAYABgAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8U\r\n"
                    " HRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\r\n"
                    "\r\n"
                    "BDAY:19700307\r\n"
                    "REV:20240101T120000Z\r\n"
                    "END:VCARD\r\n");
  EXPECT_EQ(run(home, {"contacts-search", R"({"query":"j\u00fcrg"})"}),
            "{\"ok\":true,\"contacts\":[{\"name\":\"J\u00fcrgen M\u00fcller\",\"organization\":\"Beispiel GmbH\","
            "\"jobTitle\":\"Leiter\",\"emails\":[{\"label\":\"\",\"value\":\"j.mueller@example.de\"}],"
            "\"phones\":[{\"label\":\"work\",\"value\":\"+49 30 1234567\"},"
            "{\"label\":\"mobile\",\"value\":\"+49 151 7654321\"}],"
            "\"addresses\":[{\"label\":\"work\",\"value\":\"Hauptstra\u00dfe 1, Hinterhaus, Berlin 10115, "
            "Deutschland\"}],\"birthday\":\"1970-03-07\"}]}\n");
  // The agent's card is part of the contact's, not a contact of its own.
  EXPECT_EQ(namesFound(home, "Assistenz"), std::vector<std::string>{});
  EXPECT_EQ(namesFound(home, "+49 30 1234568"), std::vector<std::string>{});
}

// Windows also exports UTF-16 with a byte-order mark; a lone surrogate in
// one name costs that character only.
TEST(ContactExportsE2E, Utf16ExportWithOneBadUnit) {
  TempDir home;
  std::u16string text;
  for (int i = 0; i < 50; ++i) {
    std::u16string fn = u"FN:Wide " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    if (i == 25) fn += u"\xDC00";  // a low surrogate with no high one before it
    text += u"BEGIN:VCARD\r\nVERSION:3.0\r\n" + fn + u"\r\nORG:Wide Export\r\nEND:VCARD\r\n";
  }
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  writeContactsFile(home.path(), "wide.vcf", bytes);
  std::vector<std::string> names = namesFound(home, "wide export");
  ASSERT_EQ(names.size(), 50u);
  EXPECT_EQ(names[24], "Wide Y");
  EXPECT_EQ(names[25], "Wide Z\uFFFD");
  EXPECT_EQ(names[26], "Wide A");
}

// A sparse 40 GB file, a FIFO with a writer, a device and a folder, each
// named like a card file: none is read, none blocks, and the cards beside
// them are found, by the search and by the names of the messages commands.
TEST(ContactExportsE2E, FilesThatAreNotCardFiles) {
  TempDir home;
  writeContactsFile(home.path(), "b/anna.vcf",
                    vcard({"N:Berg;Anna;;;", "FN:Anna Berg", "TEL;type=CELL:(415) 555-0123"}));
  const std::string folder = home / "Library/Contacts";
  {
    int fd = ::open((folder + "/a-sparse.vcf").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{40} << 30), 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkfifo((folder + "/b/fifo.vcf").c_str(), 0644), 0);
  int writer = ::open((folder + "/b/fifo.vcf").c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::symlink("/dev/zero", (folder + "/c-zero.vcf").c_str()), 0);
  makeDirs(folder + "/d-folder.vcf");

  EXPECT_EQ(namesFound(home, "anna"), std::vector<std::string>{"Anna Berg"});
  {
    fixtures::ChatDbWriter w(fixtures::chatDbPath(home.path()));
    auto anna = w.addHandle("+14155550123");
    auto chat = w.addChat({"iMessage;-;+14155550123", std::nullopt, "+14155550123"}, {anna});
    w.addMessage(chat, {.date = fixtures::dbTime(1.8e9), .text = "Hi", .handle = anna});
  }
  const Json anna = Json::parse(R"([{"handle":"+14155550123","name":"Anna Berg"}])");
  Json chats = Json::parse(run(home, {"messages-chats"}));
  ASSERT_EQ(chats.at("chats").size(), 1u);
  EXPECT_EQ(chats["chats"][0]["participants"], anna);
  EXPECT_EQ(Json::parse(run(home, {"messages-target", R"({"to":"+14155550123"})"})).at("participants"), anna);
  ::close(writer);
}

}  // namespace
}  // namespace tembro::test
