// Info.plist strings are read with their length: a value holding a NUL byte
// is unreadable, and the rest of the dictionary still reads.
#include <gtest/gtest.h>

#include "fixtures/plists.h"
#include "platform/shared/bundles.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

TEST(InfoPlist, NameWithNulByteIsUnreadableNotFatal) {
  TempDir dir;
  // The explicit length 6 keeps the NUL and the x after it; without it the string would end at the
  // NUL and the fixture would hold a plain Calc.
  writeFile(dir / "Nul.app/Contents/Info.plist",
            fixtures::binaryPlist({{"CFBundleName", std::string("Calc\0x", 6)},
                                   {"CFBundleIdentifier", "org.ex.Nul"},
                                   {"CFBundleExecutable", "Nul"}},
                                  /*utf16Values=*/true));
  auto bundle = x11::readAppBundle(dir / "Nul.app");
  ASSERT_TRUE(bundle);
  // The name is dropped whole, not cut down to Calc.
  EXPECT_EQ(bundle->info.name, std::nullopt);
  EXPECT_EQ(bundle->info.identifier, "org.ex.Nul");
  EXPECT_EQ(bundle->executable, "Nul");
  EXPECT_EQ(x11::bundleAt(dir / "Nul.app")->identifier, "org.ex.Nul");
}

TEST(InfoPlist, XmlAndBinaryStringsKeepTheirBytes) {
  // The same ASCII text is stored in both string forms a binary plist has, and must read alike.
  for (bool utf16 : {false, true}) {
    auto binary = x11::appBundleFromPlist(fixtures::binaryPlist({{"CFBundleDisplayName", "Rechner"}}, utf16));
    EXPECT_EQ(binary.info.displayName, "Rechner");
  }
  // The two bytes of the UTF-8 é pass through unchanged while the entity &amp; is decoded.
  auto xml = x11::appBundleFromPlist(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>CFBundleName</key><string>Caf\xC3\xA9 &amp; Co</string>"
      "<key>CFBundleIdentifier</key><integer>7</integer></dict></plist>");
  EXPECT_EQ(xml.info.name, "Caf\xC3\xA9 & Co");
  EXPECT_EQ(xml.info.identifier, std::nullopt);  // not text
  // Data that can't be parsed gives a bundle with no name, not an exception.
  EXPECT_EQ(x11::appBundleFromPlist("not a plist").info.name, std::nullopt);
}

}  // namespace
}  // namespace tembro::test
