// fuzz-seeds <folder>: writes the seed corpus of every fuzz target into
// <folder>/<target>/, from the fixtures the tests use (the demo home's
// messages, contacts and calendars, typed-stream bodies, vCards, iCalendar
// objects) and a few hand-written shapes of each format.
#include <plist/plist.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/chatdb.h"
#include "fixtures/demo.h"
#include "fixtures/plists.h"
#include "fixtures/vcards.h"
#include "fixtures/vdir.h"
#include "platform/wayland/keymap.h"

namespace fs = std::filesystem;
using namespace tembro::fixtures;

namespace {

// One target's seed folder. Files are named seed-1, seed-2 and so on from a counter held in the
// object, so each target needs a single Corpus: a second one, or a copy used beside the first,
// would start from the same number and overwrite its files. A repeated run overwrites by number
// too, and higher numbers left from a longer run stay.
class Corpus {
 public:
  Corpus(fs::path root, const std::string& target) : dir_(std::move(root) / target) { fs::create_directories(dir_); }
  void add(const std::string& bytes) {
    std::ofstream out(dir_ / ("seed-" + std::to_string(++count_)), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one test reports both. The exception ends the whole run through main's handler.
    if (!out) throw std::runtime_error("cannot write into " + dir_.string());
  }
  // Every regular file under `folder` whose name ends in `suffix`.
  void addFiles(const fs::path& folder, const std::string& suffix) {
    // The iterator throws if the folder does not exist, and its order is unspecified, so the
    // number a given fixture file gets can differ between machines.
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      // The length test has to come first: for a name of 1 character and the suffix ".vcf", 1 - 4
      // would wrap around and compare would throw.
      if (e.is_regular_file() && name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        std::ifstream in(e.path(), std::ios::binary);
        add(std::string(std::istreambuf_iterator<char>(in), {}));
      }
    }
  }

 private:
  fs::path dir_;
  int count_ = 0;
};

// FuzzedDataProvider's form of a string taken with ConsumeRandomLengthString.
std::string providerString(const std::string& s) {
  // The provider reads a doubled backslash as one backslash, and a backslash before anything else
  // as the end of the string. So a\b is written as a\\b and then closed with a backslash and a
  // blank. Without that ending the string would run on into whatever follows it in the input.
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out + "\\ ";
}

// Shared by the body, text and envelope seeds. They cover U+FFFC between blanks, composed and
// combining accents, a joined emoji family, flag pairs, letters whose case forms differ in length,
// and CR LF beside a lone CR. The last is not valid UTF-8: \xC3 lacks its second byte, and \xFF
// and \xFE never occur in UTF-8. Literals are split before an "e" because a hex escape would take
// that letter as another digit.
const std::vector<std::string> kTexts = {
    "Who's up for the lake this weekend?",
    "Count me in! I'll bring the tent \xE2\x9B\xBA",
    "  caf\xC3\xA9 na\xC3\xAFve \xEF\xBF\xBC ",
    "e\xCC\x81t\xC3\xA9 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family",
    "flags \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7x",
    "STRASSE stra\xC3\x9F" "e \xE1\xBA\x9E \xEF\xAC\x81le \xE2\x84\xAA" "elvin \xC4\xB0stanbul",
    "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7 \xE0\xA4\xA8\xE0\xA4\xBF \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
    "abcdefg\r\nhijklmnopqrstuvw\rxyz0123456789",
    "bad \xC3 bytes \xFF\xFE",
};

void argsSeeds(Corpus c) {
  // Each \n here is a real line feed, at which the target cuts the command word from its argument;
  // the first two entries have none and so run without an argument. Beside well-formed calls stand
  // an array instead of an object, a trailing comma, a broken UTF-8 byte, 1e400 (too large for a
  // double), a negative limit and a chat given as text. The calendar-list range is kFrom and kTo
  // of fuzz/ical.cpp times 1000, the same two weeks in milliseconds.
  const std::vector<std::string> lines = {
      "info", "perm-status", "nope\n{}", "info\n[1]", "info\n{\"a\":1,}", "info\n{\"a\":\"\xC3\"}",
      "hit\n{\"x\":10,\"y\":20.5}", "hit\n{\"x\":1e400,\"y\":-0}", "activate\n{\"pid\":4242}",
      "resolve\n{\"app\":\"org.example.Calculator\"}", "open\n{\"app\":\"/Applications/X.app\"}",
      "click\n{\"x\":1,\"y\":2,\"button\":\"right\",\"count\":3}", "scroll\n{\"x\":1,\"y\":2,\"dx\":-35,\"dy\":1e308}",
      "type\n{\"text\":\"h\xC3\xA9llo \xF0\x9F\x91\x8D\"}", "key\n{\"code\":12,\"cmd\":true,\"shift\":1}",
      "perm-request\n{\"kind\":\"calendar\"}", "perm-request\n{\"kind\":\"Calendar\"}",
      "calendar-list\n{\"from\":1803254400000,\"to\":1804464000000,\"calendar\":\"Work\",\"query\":\"re\",\"limit\":5}",
      "calendar-create\n{\"title\":\"T\",\"start\":1803254400000,\"end\":1803258000000,\"allDay\":false,\"location\":\"L\"}",
      "reminders-list\n{\"list\":\"Errands\",\"includeCompleted\":true,\"limit\":-1}",
      "reminders-create\n{\"title\":\"Milk\",\"due\":1804287600000,\"dueHasTime\":true,\"list\":\"Errands\"}",
      "contacts-search\n{\"query\":\"anna\",\"limit\":20}", "messages-chats\n{\"limit\":50}",
      "messages-history\n{\"chat\":1,\"limit\":100}", "messages-history\n{\"chat\":\"1\"}",
      "messages-search\n{\"query\":\"ferry\",\"since\":0,\"limit\":20}", "messages-search\n{\"query\":\"\xC3\xA9\"}",
      "messages-target\n{\"chat\":1}", "messages-target\n{\"to\":\"+14155550123\"}",
  };
  for (const auto& l : lines) c.add(l);
}

// Needs the demo messages already written under home. The hand-made bodies cover both byte orders
// and the longer length prefixes; the stored ones add what a real row holds.
void bodySeeds(Corpus c, const std::string& home) {
  for (const auto& t : kTexts) {
    c.add(archivedBody(t, ByteOrder::little));
    c.add(archivedBody(t, ByteOrder::big));
  }
  c.add(archivedBody(std::string(300, 'x'), ByteOrder::big));  // two-byte length prefix
  c.add(archivedBody(std::string(70000, 'y'), ByteOrder::little));  // four-byte length prefix
  c.add(utf16Body(u"UTF-16 \u00e9 \U0001F44D"));
  c.add(utf16Body(u"lone \xD800 surrogate"));
  // The bodies of the demo conversations, as stored.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(chatDbPath(home).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it must still be closed. Closing
    // a null handle does nothing.
    sqlite3_close(db);
    throw std::runtime_error("cannot open the demo messages");
  }
  // Declared before the statement's owner so that it is destroyed after it: sqlite3_close refuses
  // a connection that still has an unfinalized statement.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT attributedBody FROM message WHERE attributedBody IS NOT NULL", -1, &s, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(s, sqlite3_finalize);
  // If the prepare failed, s is null and the loop is skipped.
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    // The column's memory is valid only until the next step, so the bytes are copied. The explicit
    // length keeps the zero bytes inside a body.
    c.add(std::string(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(s, 0))));
  }
}

void vcardSeeds(Corpus c, const std::string& home) {
  c.addFiles(home + "/Library/Contacts", ".vcf");
  c.add("nanna b\n" + vcard({"N:Berg;Anna;;;", "FN:Anna Berg", "NICKNAME:Bee", "ORG:Berg & S\xC3\xB6hne;Dev"}));
  // The second number writes 555 in Arabic-Indic digits, so it is the first number again with a
  // country code, in another script.
  c.add("p555-0123\n" + vcard({"FN:P", "item1.TEL;type=pref:(415) 555-0123", "item1.X-ABLabel:_$!<Mobile>!$_",
                               "TEL;TYPE=cell,voice:+1 415 \xD9\xA5\xD9\xA5\xD9\xA5 0123"}));
  c.add("eANNA@example.COM\n" + vcard({"FN:E", "EMAIL;type=INTERNET;type=HOME:anna@example.com"}));
  // Empty name fields, an escaped line break within an address, and three birthdays: one without a
  // year, one whose parameter marks its year 1604 as left out, and one with a time of day.
  c.add(vcard({"N:;;;;", "FN:", "ADR;TYPE=work:;;1 Main St\\nFloor 2;Springfield;IL;62701;USA",
               "BDAY:--0307", "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-07", "BDAY:19850307T120000Z"}));
  // 2.1: bare parameters, quoted-printable with a soft line break, charset.
  c.add("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n=F6rg\r\n"
        "TEL;HOME;VOICE:555 1234\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Nested\r\nEND:VCARD\r\nEND:VCARD\r\n");
  // Folded lines, LF only, a card cut off by the end of the file.
  c.add("BEGIN:VCARD\nVERSION:4.0\nFN:Long\n  folded name\nNOTE:a\\,b\\;c\\\\\nBEGIN:VCARD\nFN:cut");
  // UTF-16 with a byte-order mark.
  std::string utf16le("\xFF\xFE", 2);
  // Each ASCII character becomes its own byte and then a zero, the low byte first as the mark FF
  // FE announces: B is 42 00.
  for (char ch : std::string("BEGIN:VCARD\nFN:X\nEND:VCARD\n")) utf16le += std::string(1, ch) + '\0';
  c.add(utf16le);
}

void icalSeeds(Corpus c, const std::string& home) {
  c.addFiles(home + "/Library/Calendars", ".ics");
  c.addFiles(home + "/Library/Reminders", ".ics");
  // The daily event has 11 starts from 25 February to 7 March in the target's window; EXDATE
  // removes 1 March, which leaves 10, and the second VEVENT moves 4 March from 09:00 to 10:00. The
  // others repeat the start as an RDATE, end an all-day event at an exclusive date (4 and 5
  // March), ask for 30 February, which never comes, and recur twice a minute since 1970, which
  // strains the work bounds. In the custom zone, 05:30 at +0530 is midnight UTC, 1 March.
  const std::vector<std::string> components = {
      "BEGIN:VEVENT\nUID:d\nSUMMARY:daily\nDTSTART;TZID=America/New_York:20270225T090000\n"
      "DTEND;TZID=America/New_York:20270225T093000\nRRULE:FREQ=DAILY\n"
      "EXDATE;TZID=America/New_York:20270301T090000\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:d\nRECURRENCE-ID;TZID=America/New_York:20270304T090000\n"
      "DTSTART;TZID=America/New_York:20270304T100000\nDURATION:PT1H\nEND:VEVENT\n",
      "BEGIN:VEVENT\nUID:r\nSUMMARY:rdate\nDTSTART:20270301T200000Z\nDURATION:PT30M\n"
      "RDATE:20270301T200000Z,20270302T200000Z\nEND:VEVENT\n",
      "BEGIN:VEVENT\nUID:y\nSUMMARY:all day\nDTSTART;VALUE=DATE:20270304\nDTEND;VALUE=DATE:20270306\nEND:VEVENT\n",
      "BEGIN:VEVENT\nUID:n\nSUMMARY:never\nDTSTART:20270101T000000Z\n"
      "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\nEND:VEVENT\n",
      "BEGIN:VEVENT\nUID:s\nSUMMARY:secondly\nDTSTART:19700101T000000Z\nRRULE:FREQ=SECONDLY;BYSECOND=0,30\nEND:VEVENT\n",
      "BEGIN:VEVENT\nUID:w\nSUMMARY:weekly\nDTSTART:20200106T080000Z\nDTEND:20200106T090000Z\n"
      "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;UNTIL=20300101T000000Z\nATTENDEE;CN=Ana:mailto:ana@example.org\n"
      "URL:https://example.org\nLOCATION:Room\nDESCRIPTION:a\\nb\nEND:VEVENT\n",
      "BEGIN:VTIMEZONE\nTZID:Custom/Zone\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0530\n"
      "TZOFFSETTO:+0530\nEND:STANDARD\nEND:VTIMEZONE\n"
      "BEGIN:VEVENT\nUID:a\nSUMMARY:custom\nDTSTART;TZID=Custom/Zone:20270301T053000\nEND:VEVENT\n",
      "BEGIN:VTODO\nUID:t\nSUMMARY:Buy milk\nDUE;VALUE=DATE:20270305\nPRIORITY:1\nEND:VTODO\n"
      "BEGIN:VTODO\nUID:u\nSUMMARY:Call\nDUE:20270305T153000\nSTATUS:COMPLETED\nDESCRIPTION:n\nEND:VTODO\n",
  };
  for (const auto& comp : components) c.add(icsObject(comp));
}

void desktopSeeds(Corpus c) {
  c.add("[Desktop Entry]\nType=Application\nName=Calculator\nExec=gnome-calculator %U\n"
        "StartupWMClass=gnome-calculator\n");
  // Mixes CR LF endings, blanks around the equals sign, escapes in the name, a quoted program path
  // with a blank, escaped quotes within an argument, a literal percent sign, and a second group
  // with its own Exec.
  c.add("# comment\r\n[Desktop Entry]\r\nName = Spaced\\sName\\n\r\nExec=\"/opt/my app/run\" --flag=\"a \\\"b\\\"\" %% %f\r\n"
        "[Desktop Action new]\r\nExec=other\r\n");
  c.add("[Desktop Entry]\nName=Gone\nHidden=true\nExec=x\n");
  c.add("[Desktop Entry]\nExec=\"unterminated\n");
  // Not an entry but a bare Exec value, since the target also splits its whole input as one.
  // Having no quotes, escapes or field codes, it reaches the exact comparison and must give env,
  // LANG=C, app and -x.
  c.add("env LANG=C  app\t-x\n");
}

void plistSeeds(Corpus c) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleDisplayName", plist_new_string("Calculator"));
  plist_dict_set_item(dict, "CFBundleName", plist_new_string("Calc \xC3\xA9"));
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("org.example.Calculator"));
  plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string("Calculator"));
  // A number among the strings, so that the reader meets a value of another type.
  plist_dict_set_item(dict, "LSMinimumSystemVersion", plist_new_uint(10));
  for (bool binary : {false, true}) {
    char* out = nullptr;
    uint32_t length = 0;
    if (binary) plist_to_bin(dict, &out, &length);
    else plist_to_xml(dict, &out, &length);
    if (out) c.add(std::string(out, length));
    // The caller owns the buffer libplist allocated; the seed has been written by now. Freeing
    // null does nothing.
    std::free(out);
  }
  // The dictionary owns the nodes set into it, so this frees them as well.
  plist_free(dict);
  // A binary dictionary whose CFBundleName holds a NUL byte.
  c.add(binaryPlist({{"CFBundleName", std::string("A\0B", 3)}, {"CFBundleIdentifier", "org.ex.Nul"}}, true));
}

void textSeeds(Corpus c) {
  const std::vector<std::string> needles = {"cafe", "CAF\xC3\x89", "strasse", "\xC3\x9F", "\xCC\x81", "fi", "k"};
  for (std::size_t i = 0; i < needles.size(); ++i) {
    std::string input = providerString(needles[i]);
    // Needle i is followed by texts i, i + 2, i + 4 and so on: the first gets texts 0, 2, 4, 6 and
    // 8, the last (i = 6) only 6 and 8. All are framed by providerString so that the target can
    // take them apart again.
    for (std::size_t j = i; j < kTexts.size(); j += 2) input += providerString(kTexts[j]);
    c.add(input + std::string(1, static_cast<char>(i * 5)));  // the last byte picks the prefix length
  }
}

// Keymap sources: a small one written by hand, and the canonical text of a
// few layouts as compositors send it.
void keymapSeeds(Corpus c) {
  c.add("xkb_keymap {\n"
        "xkb_keycodes { minimum = 8; maximum = 255; <AC01> = 38; <AB08> = 59; <LFSH> = 50; <KP1> = 87; };\n"
        "xkb_types { type \"ONE_LEVEL\" { modifiers = none; level_name[1] = \"Any\"; };\n"
        "  type \"TWO_LEVEL\" { modifiers = Shift; map[Shift] = 2; level_name[1] = \"Base\"; level_name[2] = \"Shift\"; }; };\n"
        "xkb_compatibility { };\n"
        "xkb_symbols { key <AC01> { [ a, A ] }; key <AB08> { [ comma, less ] }; key <LFSH> { [ Shift_L ] };\n"
        "  key <KP1> { [ KP_End, KP_1 ] }; modifier_map Shift { <LFSH> }; };\n"
        "};\n");
  for (const char* layout : {"us", "de", "fr", "us,ru"}) {
    // libxkbcommon takes its default layout from this variable, so it is set before each keymap is
    // built. The final 1 lets every round replace the value of the one before.
    setenv("XKB_DEFAULT_LAYOUT", layout, 1);
    // A layout that gives no keymap on this machine adds no seed and does not stop the run.
    if (auto k = tembro::wayland::Keymap::fromSeatText("")) c.add(k->text());
  }
  unsetenv("XKB_DEFAULT_LAYOUT");
}

// Trees in the shape sway's GET_TREE gives: a workspace with tiled,
// floating and fullscreen views, and the scratchpad.
void swayTreeSeeds(Corpus c) {
  // The scratchpad window is an X11 one, with a null app_id and a class under window_properties.
  // The focus lists differ from the order of the nodes: the root names output 3 before 2, and the
  // workspace puts floating view 8 between tiled view 6 and fullscreen view 7.
  c.add(R"({"id":1,"type":"root","name":"root","focus":[3,2],"nodes":[)"
        R"({"id":2,"type":"output","name":"__i3","nodes":[{"id":4,"type":"workspace","name":"__i3_scratch",)"
        R"("floating_nodes":[{"id":9,"type":"floating_con","name":"X","pid":7,"app_id":null,)"
        R"("window_properties":{"class":"XTerm"},"nodes":[]}]}]},)"
        R"({"id":3,"type":"output","name":"HEADLESS-1","current_workspace":"1","nodes":[)"
        R"({"id":5,"type":"workspace","name":"1","focus":[6,8,7],"nodes":[)"
        R"({"id":6,"type":"con","name":"A","pid":10,"app_id":"a","focused":true,)"
        R"("rect":{"x":0,"y":25,"width":640,"height":775},"deco_rect":{"x":0,"y":0,"width":640,"height":25},"nodes":[]},)"
        R"({"id":7,"type":"con","name":"Full","pid":11,"app_id":"b","fullscreen_mode":1,"nodes":[]}],)"
        R"("floating_nodes":[{"id":8,"type":"floating_con","name":"F","pid":12,"app_id":"c","nodes":[]}]}]}]})");
  // A view three levels down with nothing but a type and a pid, then an array where the tree
  // should be an object.
  c.add(R"({"nodes":[{"nodes":[{"nodes":[{"type":"con","pid":1}]}]}]})");
  c.add("[]");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz-seeds <folder>\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tembro-fuzz-seeds-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    const std::string home = pattern;
    // The demo files must exist before the body, vCard and iCalendar seeds below, which read them
    // back from this folder.
    writeDemoMessages(home);
    writeDemoContacts(home);
    writeDemoCalendars(home);

    argsSeeds(Corpus(root, "args"));
    bodySeeds(Corpus(root, "body"), home);
    vcardSeeds(Corpus(root, "vcard"), home);
    icalSeeds(Corpus(root, "ical"), home);
    desktopSeeds(Corpus(root, "desktop_entry"));
    plistSeeds(Corpus(root, "info_plist"));
    Corpus resize(root, "resize");
    // 0 and 65536 lie just outside the accepted range of 1 to 65535. The rest try blanks at the
    // ends, leading zeros, a sign, a tab and a third count.
    for (const char* l : {"24 80", "  1 65535 ", "0 80", "65536 1", "007 +8", "24\t80", "1 2 3"}) resize.add(l);
    Corpus envelope(root, "envelope");
    // Added without the provider's string framing. The target takes its flags from the end of the
    // input: for the first text, "?" (63, odd) says to include "ok" and "d" (100, even) makes it
    // false.
    for (const auto& t : kTexts) envelope.add(t);
    textSeeds(Corpus(root, "text_diff"));
    keymapSeeds(Corpus(root, "wayland_keymap"));
    swayTreeSeeds(Corpus(root, "sway_tree"));
    // Only after the last seeds that read from the demo home.
    fs::remove_all(home);
  } catch (const std::exception& e) {
    // Seeds written before the failure stay in place; exit status 1 tells this from the 2 of a
    // wrong call.
    std::cerr << "fuzz-seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
