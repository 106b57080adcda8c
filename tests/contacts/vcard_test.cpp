// The vCard reader and the card-to-contact mapping on the shapes real
// exports write.
#include <gtest/gtest.h>

#include "platform/home/contact_card.h"
#include "platform/home/contact_vcard.h"

namespace tembro::vcard {
namespace {

// Every card of a file as a contact.
std::vector<Contact> contactsOf(std::string_view bytes) {
  // The lines of a card point into the File, so it has to live until every card is converted. The
  // contacts own their strings and may outlive it.
  File file = readFile(bytes);
  std::vector<Contact> out;
  for (std::size_t i = 0; i < file.cards.size(); ++i) {
    // The second argument is the identifier for a card without a UID, here the file name and the
    // card's index, such as f.vcf#0.
    out.push_back(toContact(file.card(i), "f.vcf#" + std::to_string(i)));
  }
  return out;
}

Contact onlyContact(std::string_view bytes) {
  auto all = contactsOf(bytes);
  EXPECT_EQ(all.size(), 1u);
  return all.empty() ? Contact{} : all.front();
}

// N lists family, given, middle, prefix and suffix in that order. A label tied to a value by its
// group wins over the value's types, and group names match in any case, as with item2 and ITEM2.
TEST(VCardReader, AppleExportWithGroupedLabels) {
  Contact c = onlyContact(
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "PRODID:-//Apple Inc.//macOS 14.0//EN\r\n"
      "N:Berg;Anna;Maria;Dr.;PhD\r\n"
      "FN:Dr. Anna Maria Berg PhD\r\n"
      "ORG:Berg Consulting;Research\r\n"
      "TITLE:Partner\r\n"
      "item1.TEL;type=pref:(415) 555-0123\r\n"
      "item1.X-ABLabel:_$!<Mobile>!$_\r\n"
      "item2.EMAIL;type=INTERNET:anna@example.com\r\n"
      "ITEM2.X-ABLABEL:Side project\r\n"
      "TEL;type=IPHONE;type=CELL;type=VOICE:+1 415 555 0100\r\n"
      "TEL;type=HOME;type=FAX:+1 415 555 0101\r\n"
      "item3.ADR;type=HOME;type=pref:;;1 Main St\\nApt 2;Springfield;IL;62701;USA\r\n"
      "item3.X-ABLabel:_$!<Home>!$_\r\n"
      "item3.X-ABADR:us\r\n"
      "UID:4F3A-11\r\n"
      "X-ABUID:4F3A-11:ABPerson\r\n"
      "END:VCARD\r\n");
  // Taken from UID; the X-ABUID line that follows must not replace it.
  EXPECT_EQ(c.identifier, "4F3A-11");
  EXPECT_EQ(c.givenName, "Anna");
  EXPECT_EQ(c.middleName, "Maria");
  EXPECT_EQ(c.familyName, "Berg");
  EXPECT_EQ(c.namePrefix, "Dr.");
  EXPECT_EQ(c.nameSuffix, "PhD");
  // Just the first component of ORG; the department after the semicolon is left out.
  EXPECT_EQ(c.organizationName, "Berg Consulting");
  EXPECT_EQ(c.jobTitle, "Partner");
  ASSERT_EQ(c.phoneNumbers.size(), 3u);
  EXPECT_EQ(c.phoneNumbers[0].value, "(415) 555-0123");
  EXPECT_EQ(c.phoneNumbers[0].label, label::mobile);
  // IPHONE beats the CELL that comes with it, and VOICE adds nothing.
  EXPECT_EQ(c.phoneNumbers[1].label, label::iPhone);
  // HOME and FAX together make one label of their own.
  EXPECT_EQ(c.phoneNumbers[2].label, label::homeFax);
  ASSERT_EQ(c.emailAddresses.size(), 1u);
  EXPECT_EQ(c.emailAddresses[0].label, "Side project");
  ASSERT_EQ(c.postalAddresses.size(), 1u);
  EXPECT_EQ(c.postalAddresses[0].label, label::home);
  // The two characters \n in the value become a real line feed.
  EXPECT_EQ(c.postalAddresses[0].value.street, "1 Main St\nApt 2");
  EXPECT_EQ(c.postalAddresses[0].value.postalCode, "62701");
}

TEST(VCardReader, LowerCaseRepeatedAndListedTypes) {
  Contact c = onlyContact(
      "begin:vcard\nversion:4.0\nfn:X\n"
      "tel;type=CELL;type=VOICE;type=pref:1\n"
      "TEL;TYPE=\"work,voice\":2\n"
      "TEL;VALUE=uri;TYPE=home:tel:+1-555-0100\n"
      "TEL;TYPE=voice:4\n"
      "email;type=internet,work:x@example.com\n"
      "Item9.X-ABLabel: \n"
      "item9.tel;type=HOME:5\n"
      "ITEM9.x-ablabel:Later\n"
      "item9.X-ABLabel:Last\n"
      "item10.TEL;type=WORK:6\n"
      "item10.X-ABLabel:\n"
      "end:vcard\n");
  // The entries keep the order of their lines, so index 4 is item9's number and index 5 is
  // item10's.
  ASSERT_EQ(c.phoneNumbers.size(), 6u);
  // The first label of a group that is not empty, wherever it stands; an
  // empty one leaves the type.
  EXPECT_EQ(c.phoneNumbers[4].label, "Later");
  EXPECT_EQ(c.phoneNumbers[5].label, label::work);
  EXPECT_EQ(c.phoneNumbers[0].label, label::mobile);
  // A quoted parameter value is a list as well: "work,voice" is split at the comma, and voice is
  // passed over.
  EXPECT_EQ(c.phoneNumbers[1].label, label::work);
  EXPECT_EQ(c.phoneNumbers[2].label, label::home);
  // The tel: scheme is cut off, leaving the number alone.
  EXPECT_EQ(c.phoneNumbers[2].value, "+1-555-0100");
  // voice says nothing about the kind of number, so there is no label at all instead of a made-up
  // one.
  EXPECT_EQ(c.phoneNumbers[3].label, std::nullopt);
  ASSERT_EQ(c.emailAddresses.size(), 1u);
  EXPECT_EQ(c.emailAddresses[0].label, label::work);
}

TEST(VCardReader, GroupsWhoseHashesCollideKeepTheirOwnLabels) {
  // item139599 and item322382 have the same 32-bit hash in the label index.
  Contact c = onlyContact(
      "BEGIN:VCARD\nVERSION:3.0\nFN:X\n"
      "item322382.X-ABLabel:Second\n"
      "item139599.TEL:1\n"
      "item322382.TEL:2\n"
      "ITEM139599.X-ABLABEL:First\n"
      "item139598.TEL;type=WORK:3\n"
      "END:VCARD\n");
  ASSERT_EQ(c.phoneNumbers.size(), 3u);
  // The label line comes after the number and in another case. An index that trusted the hash
  // alone would give this number "Second", the first label stored under that hash.
  EXPECT_EQ(c.phoneNumbers[0].label, "First");
  EXPECT_EQ(c.phoneNumbers[1].label, "Second");
  // item139598 has no label line, so its type decides.
  EXPECT_EQ(c.phoneNumbers[2].label, label::work);
}

TEST(VCardReader, FoldedLinesEscapesAndLineEndings) {
  // Folding may split a multi-byte character; a tab folds as well as a space.
  Contact c = onlyContact(
      "BEGIN:VCARD\r\nVERSION:3.0\r\n"
      "N:M\xC3\r\n \xBCller;Hans\\, Jr.;;;\r\n"
      "FN:Hans M\xC3\xBC\n\tller\r\n"
      "NOTE:a\\nb\r\n"
      "ORG:A\\;B\\\\C;Dept\r\n"
      "TITLE:Chief\\, Ops\\:now\\x\r\n"
      "END:VCARD\r\n");
  // The line break and one blank after it are removed before the text is decoded, so C3 and BC
  // meet again as one character.
  EXPECT_EQ(c.familyName, "M\xC3\xBCller");
  // The escaped comma is part of the given name.
  EXPECT_EQ(c.givenName, "Hans, Jr.");
  EXPECT_EQ(c.formattedName, "Hans M\xC3\xBCller");
  // On the card this reads A\;B\\C;Dept. The escaped semicolon does not end the component, the
  // doubled backslash becomes one, and the bare semicolon then splits off Dept.
  EXPECT_EQ(c.organizationName, "A;B\\C");
  // An escape that means nothing, like \x, keeps its backslash.
  EXPECT_EQ(c.jobTitle, "Chief, Ops:now\\x");
}

TEST(VCardReader, QuotedPrintableWithSoftBreaksAndCharsets) {
  Contact c = onlyContact(
      "BEGIN:VCARD\r\nVERSION:2.1\r\n"
      "N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=C3=\r\n"
      "=BCrgen;;;\r\n"
      "ORG;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Caf=E9 Fl=F6te\r\n"
      "TEL;HOME;VOICE:030 1234567\r\n"
      "ADR;WORK;ENCODING=QUOTED-PRINTABLE:;;Line 1=0ALine 2;Town;;;\r\n"
      "END:VCARD\r\n");
  EXPECT_EQ(c.familyName, "M\xC3\xBCller");
  // The soft break falls inside a character: =C3 ends one line and =BC starts the next, so lines
  // must be joined before the bytes are decoded.
  EXPECT_EQ(c.givenName, "J\xC3\xBCrgen");
  // CHARSET applies to the bytes after quoted-printable decoding: E9 in ISO-8859-1 becomes C3 A9
  // in UTF-8. The encoding is given as a bare parameter here, without ENCODING=.
  EXPECT_EQ(c.organizationName, "Caf\xC3\xA9 Fl\xC3\xB6te");
  ASSERT_EQ(c.phoneNumbers.size(), 1u);
  // Version 2.1 writes types as bare parameters, which count like TYPE= ones.
  EXPECT_EQ(c.phoneNumbers[0].label, label::home);
  ASSERT_EQ(c.postalAddresses.size(), 1u);
  EXPECT_EQ(c.postalAddresses[0].label, label::work);
  EXPECT_EQ(c.postalAddresses[0].value.street, "Line 1\nLine 2");
}

TEST(VCardReader, SeveralCardsPerFileAndWhatLiesBetween) {
  auto all = contactsOf(
      "junk before\r\n"
      "BEGIN:VCARD\r\nFN:One\r\nEND:VCARD\r\n"
      "\r\n"
      "BEGIN:VCARD\r\nFN:Two\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Nested\r\nEND:VCARD\r\nEMAIL:two@example.com\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:Cut off\r\nUID:");
  // The text before the first BEGIN is skipped, the card nested under AGENT is not counted, and
  // the last card counts although the file ends before its END.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].formattedName, "One");
  EXPECT_EQ(all[0].identifier, "f.vcf#0");  // no UID
  EXPECT_EQ(all[1].formattedName, "Two");
  // The nested card's END closes only that card, so the lines after it still belong to Two.
  ASSERT_EQ(all[1].emailAddresses.size(), 1u);
  EXPECT_EQ(all[2].formattedName, "Cut off");
  EXPECT_EQ(all[2].identifier, "f.vcf#2");  // an empty UID is none
}

TEST(VCardReader, ByteOrderMarks) {
  // The literal is split because B is a hex digit and would otherwise be read as part of the \xBF
  // escape.
  EXPECT_EQ(onlyContact("\xEF\xBB\xBF" "BEGIN:VCARD\nFN:Bom\nEND:VCARD\n").formattedName, "Bom");
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char ch : std::string("BEGIN:VCARD\nFN:Wide\nEND:VCARD\n")) {
    // An ASCII character is a 16-bit unit with a zero high byte, which comes second in
    // little-endian and first in big-endian.
    le += ch, le += '\0';
    be += '\0', be += ch;
  }
  EXPECT_EQ(onlyContact(le).formattedName, "Wide");
  EXPECT_EQ(onlyContact(be).formattedName, "Wide");
}

// A file read into a short string keeps its text in the string's own
// buffer; the lines must follow the File wherever it is moved.
TEST(VCardReader, ShortFilesSurviveMoves) {
  std::vector<File> files;
  // Only 15 bytes, short enough for the buffer that common std::string implementations keep inside
  // the object. Lines held as plain pointers would dangle once the File moves.
  files.push_back(readFile("BEGIN:VCARD\nN:A"));
  files.reserve(16);  // moves the File
  // A lone CR ends a line too.
  files.push_back(readFile("BEGIN:VCARD\rFN:B\r"));
  ASSERT_EQ(files[0].cards.size(), 1u);
  EXPECT_EQ(toContact(files[0].card(0), "f#0").familyName, "A");
  EXPECT_EQ(toContact(files[1].card(0), "f#0").formattedName, "B");
}

// Each file: the formatted names of the cards read from it. One broken card
// costs at most itself.
TEST(VCardReader, ABrokenCardNeverTakesTheNextOneWithIt) {
  // A soft break does not swallow a line that is a BEGIN or END, and a BEGIN inside an open card
  // starts a new one. After AGENT with an empty value the first BEGIN opens the agent's card,
  // which is skipped, and the next BEGIN without an END between them starts Two. If AGENT has its
  // card in the value, nothing is nested: the first card simply has no formatted name and gives
  // "".
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"stray soft break before END",
       "BEGIN:VCARD\nFN:One\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\nEND:VCARD\nBEGIN:VCARD\nFN:Two\nEND:VCARD\n",
       {"One", "Two"}},
      {"stray soft break before BEGIN",
       "BEGIN:VCARD\nFN:One\nNOTE;QUOTED-PRINTABLE:a=\r\nBEGIN:VCARD\r\nFN:Two\r\nEND:VCARD\r\n",
       {"One", "Two"}},
      {"soft breaks still join other lines",
       "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:O=\nn=\ne\nEND:VCARD\n", {"One"}},
      {"missing END", "BEGIN:VCARD\nFN:One\nBEGIN:VCARD\nFN:Two\nEND:VCARD\n", {"One", "Two"}},
      {"agent card without END",
       "BEGIN:VCARD\nFN:One\nAGENT:\nBEGIN:VCARD\nFN:Agent\nBEGIN:VCARD\nFN:Two\nEND:VCARD\n", {"One", "Two"}},
      {"agent nested in an agent",
       "BEGIN:VCARD\nAGENT:\nBEGIN:VCARD\nAGENT;CHARSET=UTF-8:\nBEGIN:VCARD\nFN:X\nEND:VCARD\nEND:VCARD\n"
       "FN:One\nEND:VCARD\n",
       {"One"}},
      {"3.0 agent in the value", "BEGIN:VCARD\nAGENT:BEGIN:VCARD\\nFN:X\nBEGIN:VCARD\nFN:Two\nEND:VCARD\n",
       {"", "Two"}},
      {"unclosed quote in the parameters",
       "BEGIN:VCARD\nFN:One\nTEL;TYPE=\"cell:1\nEND:VCARD\nBEGIN:VCARD\nFN:Two\nEND:VCARD\n", {"One", "Two"}},
      {"folded END stays folded", "BEGIN:VCARD\nFN:One\n END:VCARD\nEND:VCARD\n", {"OneEND:VCARD"}},
  };
  // The file is compared as a whole list, so a lost card, an extra one and a merged one all show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> names;
    for (const Contact& contact : contactsOf(c.bytes)) names.push_back(contact.formattedName);
    EXPECT_EQ(names, c.names);
  }
}

TEST(VCardReader, LineBreaksInValuesBecomeLineFeeds) {
  auto all = contactsOf(
      "BEGIN:VCARD\r\nVERSION:2.1\r\n"
      "ADR;WORK;ENCODING=QUOTED-PRINTABLE:;;Line 1=0D=0ALine 2=0DLine 3=0ALine 4;Town;;;\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\rADR:;;A\\nB;;;;\rEND:VCARD\r"
      "BEGIN:VCARD\nADR;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:;;Stra=DFe 1=0D=0A=\n2. OG;;;;\nEND:VCARD\n");
  ASSERT_EQ(all.size(), 3u);
  ASSERT_EQ(all[0].postalAddresses.size(), 1u);
  // =0D=0A, =0D and =0A each become a single line feed, so a CR LF pair does not leave an empty
  // line.
  EXPECT_EQ(all[0].postalAddresses[0].value.street, "Line 1\nLine 2\nLine 3\nLine 4");
  ASSERT_EQ(all[1].postalAddresses.size(), 1u);
  EXPECT_EQ(all[1].postalAddresses[0].value.street, "A\nB");
  ASSERT_EQ(all[2].postalAddresses.size(), 1u);
  // The encoded CR LF gives one line feed and the = after it joins the next line, so "2. OG"
  // follows directly. The literal is split because the e after \x9F is a hex digit.
  EXPECT_EQ(all[2].postalAddresses[0].value.street, "Stra\xC3\x9F" "e 1\n2. OG");
}

TEST(VCardReader, ABadUtf16UnitIsReplaced) {
  // Writes the byte-order mark and then each unit in the chosen byte order. It works on units and
  // not characters, so a lone surrogate goes through unchanged.
  auto utf16 = [](std::u16string_view units, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : units) {
      char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      out += big ? hi : lo;
      out += big ? lo : hi;
    }
    return out;
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    auto all = contactsOf(utf16(u"BEGIN:VCARD\r\nFN:Lone \xD800 surrogate\r\nEND:VCARD\r\n"
                                u"BEGIN:VCARD\r\nFN:J\u00FCrgen \U0001F600\r\nEND:VCARD\r\n",
                                big) +
                          "x");  // and an odd byte at the end
    ASSERT_EQ(all.size(), 2u);
    // D800 has no second half behind it, so it alone turns into U+FFFD (EF BF BD) and the space
    // after it is kept.
    EXPECT_EQ(all[0].formattedName, "Lone \xEF\xBF\xBD surrogate");
    // A proper pair is joined into one character of four UTF-8 bytes.
    EXPECT_EQ(all[1].formattedName, "J\xC3\xBCrgen \xF0\x9F\x98\x80");
  }
}

TEST(VCardReader, OversizedCardsAreDroppedAndPhotosNotKept) {
  // As long as the limit itself, so any line that adds a property name to it makes the card too
  // large.
  const std::string big(kMaxCardBytes, 'x');
  // Twice the limit, spread over a folded line, yet the card must survive: a photo does not count
  // towards the size because it is not stored.
  const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + big + "\n " + big + "\n";
  std::string manyLines;
  // The loop runs to i == kMaxCardLines, one line more than allowed, with next to no bytes, so
  // only the line limit can drop that card.
  for (std::size_t i = 0; i <= kMaxCardLines; ++i) manyLines += "X:1\n";
  File file = readFile("BEGIN:VCARD\nFN:Before\nEND:VCARD\n"
                       "BEGIN:VCARD\nFN:Huge\nNOTE:" + big + "\nEMAIL:a@b\nEND:VCARD\n"
                       "BEGIN:VCARD\nFN:Folded\nNOTE:x\n " + big + "\nEND:VCARD\n"
                       "BEGIN:VCARD\nFN:Lines\n" + manyLines + "END:VCARD\n"
                       "BEGIN:VCARD\nFN:Photo\n" + photo + "EMAIL:p@example.com\nEND:VCARD\n"
                       "BEGIN:VCARD\nFN:After\nEND:VCARD\n");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < file.cards.size(); ++i) names.push_back(toContact(file.card(i), "").formattedName);
  // The limit catches one long line, a long folded continuation and too many lines, and the cards
  // around them are unharmed.
  EXPECT_EQ(names, (std::vector<std::string>{"Before", "Photo", "After"}));
  EXPECT_LT(file.text.size(), 1000u);  // nothing of the dropped cards or the photo is kept
  ASSERT_EQ(file.cards.size(), 3u);
  // Skipping the photo and its continuation must stop at the next property, or this address would
  // be lost.
  EXPECT_EQ(toContact(file.card(1), "").emailAddresses.size(), 1u);
}

// A file read in pieces, as the store reads large files, gives the same
// cards as read whole, wherever the pieces are cut: inside a CR LF, a
// byte-order mark, a soft break or a multi-byte character.
TEST(VCardReader, PiecesReadAsTheWhole) {
  std::string wide = "\xFE\xFF";
  // Appends a braced list because a zero byte in a C string would end it. High byte first, to
  // match the FE FF mark.
  for (char ch : std::string("BEGIN:VCARD\r\nFN:Wide\r\n \r\nEND:VCARD\r\n")) wide += {'\0', ch};
  wide += "\xD8";  // half a unit
  const std::string files[] = {
      "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=C3=\r\n"
      "=BCrgen;;;\r\nADR;HOME:;;Street\r\n  2;Town\r\nAGENT:\rBEGIN:VCARD\rFN:A\rEND:VCARD\rTEL:1\r\n"
      "NOTE;QUOTED-PRINTABLE:x=\nEND:VCARD\n\nBEGIN:VCARD\nFN:N\xC3\xA4me\n item\nPHOTO:abc\n def\nEND:VCARD",
      wide,
      "BEGIN:VCARD\nFN:Long\nNOTE:" + std::string(kMaxCardBytes + 10, 'n') + "\nEND:VCARD\nBEGIN:VCARD\nFN:Next\nEND:VCARD\n",
  };
  for (const std::string& bytes : files) {
    const File whole = readFile(bytes);
    // Size 1 cuts at every possible place; the others vary what is left over between pieces, and
    // 4096 holds the small files whole.
    for (std::size_t piece : {1, 2, 3, 5, 64, 4096}) {
      SCOPED_TRACE(piece);
      Reader reader;
      // substr shortens the last piece to what remains. The pieces must be fed in order, and
      // finish() then closes the card still open.
      for (std::size_t at = 0; at < bytes.size(); at += piece) reader.feed(std::string_view(bytes).substr(at, piece));
      const File cut = reader.finish();
      // ASSERT, since the loop uses the whole file's indexes on the cut one.
      ASSERT_EQ(cut.cards.size(), whole.cards.size());
      for (std::size_t i = 0; i < whole.cards.size(); ++i) {
        // string_view compares the text and not the address, so two separate Files can be equal
        // line by line.
        EXPECT_EQ(std::vector<std::string_view>(cut.card(i).begin(), cut.card(i).end()),
                  std::vector<std::string_view>(whole.card(i).begin(), whole.card(i).end()));
      }
    }
  }
  // Comparing the two readings alone would also pass if both were wrong, so the last checks pin
  // down what the files hold. Here the agent's card is not counted, which leaves 2.
  EXPECT_EQ(readFile(files[0]).cards.size(), 2u);
  EXPECT_EQ(contactsOf(files[1]).at(0).formattedName, "Wide");
  EXPECT_EQ(contactsOf(files[2]).at(0).formattedName, "Next");
}

TEST(VCardReader, MalformedInputNeverFails) {
  for (std::string_view bytes : {
           std::string_view("BEGIN:VCARD\n:novalue\nNOCOLON\n;x=1:y\nN\nTEL;TYPE=\"unclosed:1\nEND:VCARD\n"),
           std::string_view("BEGIN:VCARD\nN:;;;;;;;;;\nADR:;;;;;;\nBDAY:1985-13-40\nEMAIL:\nEND:VCARD"),
           std::string_view("BEGIN:VCARD\nTITLE;CHARSET=no-such-set:\xFF\nNOTE;ENCODING=QUOTED-PRINTABLE:=\n=ZZ\n"),
           std::string_view("\xFF\xFE\x41"),
           std::string_view("END:VCARD\nEND:VCARD\nBEGIN:VCARD\n"),
       }) {
    // How many cards come out is left open. What matters is that reading ends normally and that
    // empty or impossible values, such as month 13 or an ADR of bare semicolons, leave no entry.
    for (const Contact& c : contactsOf(bytes)) {
      EXPECT_TRUE(c.emailAddresses.empty());
      EXPECT_TRUE(c.postalAddresses.empty());
      EXPECT_FALSE(c.birthday);
    }
  }
}

struct BirthdayCase {
  std::string line;
  std::optional<int> year, month, day;
  // When set, the card must give no birthday at all and the three numbers above are not looked at.
  bool none = false;
};

// The month and day are both required, so 1985-03 and --03 give nothing. The year 1604 means no
// year even without the parameter, and X-APPLE-OMIT-YEAR can name another, as with 1900. A time
// after the date is ignored, but other trailing text spoils the value.
TEST(VCardReader, Birthdays) {
  const BirthdayCase cases[] = {
      {"BDAY:19850307", 1985, 3, 7},
      {"BDAY;VALUE=date:1985-03-07", 1985, 3, 7},
      {"BDAY:1985-03-07T00:00:00Z", 1985, 3, 7},
      {"BDAY:--0307", std::nullopt, 3, 7},
      {"BDAY:--03-07", std::nullopt, 3, 7},
      {"BDAY:1604-03-07", std::nullopt, 3, 7},
      {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-07", std::nullopt, 3, 7},
      {"bday;x-apple-omit-year=1900:1900-12-24", std::nullopt, 12, 24},
      {"BDAY:1985-03", {}, {}, {}, true},
      {"BDAY:--03", {}, {}, {}, true},
      {"BDAY:1985-02-30x", {}, {}, {}, true},
      {"BDAY:1985-00-07", {}, {}, {}, true},
      {"BDAY;VALUE=text:circa 1800", {}, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Contact contact = onlyContact("BEGIN:VCARD\n" + c.line + "\nEND:VCARD\n");
    if (c.none) {
      EXPECT_FALSE(contact.birthday);
      // There is nothing to dereference in this case, so the comparisons below have to be skipped.
      continue;
    }
    ASSERT_TRUE(contact.birthday);
    EXPECT_EQ(contact.birthday->year, c.year);
    EXPECT_EQ(contact.birthday->month, c.month);
    EXPECT_EQ(contact.birthday->day, c.day);
  }
}

TEST(ContactFormat, LabelsAndPostalAddresses) {
  EXPECT_EQ(localizedLabel(label::mobile), "mobile");
  EXPECT_EQ(localizedLabel(label::workFax), "work fax");
  EXPECT_EQ(localizedLabel(label::iPhone), "iPhone");
  // A wrapped label without a translation is shown as the text inside the wrapping, with its case
  // kept.
  EXPECT_EQ(localizedLabel("_$!<School>!$_"), "School");
  EXPECT_EQ(localizedLabel("Side project"), "Side project");
  // With nothing inside there is nothing to show, so the text stays as it is.
  EXPECT_EQ(localizedLabel("_$!<>!$_"), "_$!<>!$_");

  EXPECT_EQ(formatPostalAddress({"1 Main St\nApt 2", "Springfield", "IL", "62701", "USA"}),
            "1 Main St\nApt 2\nSpringfield, IL 62701\nUSA");
  // The comma stands only between city and state. Without a state the postal code follows the city
  // after a space.
  EXPECT_EQ(formatPostalAddress({"12 Rose Lane", "Cambridge", "", "CB2 1TN", "United Kingdom"}),
            "12 Rose Lane\nCambridge CB2 1TN\nUnited Kingdom");
  // No city, so the line starts with the state and has no comma in front.
  EXPECT_EQ(formatPostalAddress({"", "", "Bavaria", "80331", ""}), "Bavaria 80331");
  EXPECT_EQ(formatPostalAddress({"", "Munich", "Bavaria", "", ""}), "Munich, Bavaria");
  // Blank lines within the street are dropped, as are the lines of empty parts.
  EXPECT_EQ(formatPostalAddress({"\nA\n\n", "", "", "", "DE"}), "A\nDE");
  EXPECT_EQ(formatPostalAddress({}), "");
}

// One card tried against predicates.
bool found(std::string_view card, ContactPredicate::Kind kind, std::string query) {
  // Kept in a variable because the matcher reads lines that point into it.
  File file = readFile(card);
  EXPECT_EQ(file.cards.size(), 1u);
  // The empty check comes first, so card(0) is not asked for when nothing was read; the EXPECT
  // above has reported it by then.
  return !file.cards.empty() && CardMatcher({kind, std::move(query)}).matches(file.card(0));
}

TEST(CardMatcher, NamesByWordPrefixIgnoringCaseAndDiacritics) {
  const std::string card =
      "BEGIN:VCARD\nN:M\xC3\xBCller-Lindqvist;Jos\xC3\xA9;Ana;Dr.;\nFN:Ignored Formatted\n"
      "NICKNAME:Pepe,Jo\nORG:\xC3\x89" "cole Normale;Dept\nEND:VCARD\n";
  using K = ContactPredicate::Kind;
  // Each query word must start some word of the name, in any order, after case and accents are
  // removed. A hyphen starts a new word and can also be matched across, so both "lindq" and
  // "muller-lin" hit. Other Unicode spaces, such as E2 80 83, separate words too.
  for (const char* q : {"jose", "JOS\xC3\x89", "mull", "lindq", "muller-lin", "ana", "pepe", "jo", "ecole",
                        "normale", "jose  mull", "\xE2\x80\x83" "jos\xC3\xA9\t"}) {
    EXPECT_TRUE(found(card, K::name, q)) << q;
  }
  // Not searched are the prefix Dr., the department and, as the card has name components, the
  // formatted name. A query with no letters left, be it empty, blank or a lone accent, matches
  // nothing instead of everything.
  for (const char* q : {"ose", "dr", "dept", "ignored", "jose smith", "", "  ", "mullerx", "\xCC\x81"}) {
    EXPECT_FALSE(found(card, K::name, q)) << q;
  }
  // Without name components the formatted name stands in.
  EXPECT_TRUE(found("BEGIN:VCARD\nVERSION:4.0\nFN:Solo Person\nEND:VCARD\n", K::name, "pers"));
}

TEST(CardMatcher, EmailAndPhone) {
  const std::string card =
      "BEGIN:VCARD\nEMAIL: Lena.Fischer@Example.com \nTEL:(415) 555-0123\nTEL:+49 151 12345678\n"
      "TEL:110\nTEL:ext. only\nEND:VCARD\n";
  using K = ContactPredicate::Kind;
  EXPECT_TRUE(found(card, K::emailAddress, "lena.fischer@example.COM"));
  // The address must be equal as a whole, ignoring case; the end of one is not enough.
  EXPECT_FALSE(found(card, K::emailAddress, "fischer@example.com"));
  // Blanks around the card's value are trimmed, but those in the query count.
  EXPECT_FALSE(found(card, K::emailAddress, "lena.fischer@example.com "));
  // Only digits are compared, in any script. The longer number may end in the shorter one:
  // 14155550123 ends in the card's 4155550123, and the card's number ends in 5550123. A short
  // number such as 110 has to be equal.
  for (const char* q : {"+1 415 555 0123", "4155550123", "5550123", "+4915112345678", "151 12345678",
                        "110", "\xD9\xA5\xD9\xA5\xD9\xA5\xD9\xA0\xD9\xA1\xD9\xA2\xD9\xA3"}) {
    EXPECT_TRUE(found(card, K::phoneNumber, q)) << q;
  }
  // Six matching digits at the end are too few, as 550123 shows, and for 110 neither 1110 nor 10
  // will do. A query without digits must not match the TEL that has none either.
  for (const char* q : {"550123", "4155550124", "1110", "10", "", "no digits", "+1 415 555 0999"}) {
    EXPECT_FALSE(found(card, K::phoneNumber, q)) << q;
  }
}

}  // namespace
}  // namespace tembro::vcard
