#include "text/fold.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "text/text.h"
#include "text/unicode.h"

namespace tembro::text {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// The code points from U+0080 on whose fold is not simply one or more
// characters outside ASCII: those that fold to nothing (nonspacing marks),
// to something that holds ASCII (é, ß, the ﬁ ligature, the Kelvin sign,
// U+037E), or whose decomposition holds a combining character that is not
// a nonspacing mark. Generated from ICU 72 (Unicode 15.0) with fold();
// FoldedMatcher.EveryCodePointProjectsAsItFolds holds it to ICU's answer.
constexpr std::pair<char32_t, char32_t> kFoldSpecialRanges[] = {
    {0x00C0, 0x00C5}, {0x00C7, 0x00CF}, {0x00D1, 0x00D6}, {0x00D9, 0x00DD}, {0x00DF, 0x00E5}, {0x00E7, 0x00EF},
    {0x00F1, 0x00F6}, {0x00F9, 0x00FD}, {0x00FF, 0x010F}, {0x0112, 0x0125}, {0x0128, 0x0130}, {0x0134, 0x0137},
    {0x0139, 0x013E}, {0x0143, 0x0149}, {0x014C, 0x0151}, {0x0154, 0x0165}, {0x0168, 0x017F}, {0x01A0, 0x01A1},
    {0x01AF, 0x01B0}, {0x01CD, 0x01DC}, {0x01DE, 0x01E1}, {0x01E6, 0x01ED}, {0x01F0, 0x01F0}, {0x01F4, 0x01F5},
    {0x01F8, 0x01FB}, {0x0200, 0x021B}, {0x021E, 0x021F}, {0x0226, 0x0233}, {0x0300, 0x0344}, {0x0346, 0x036F},
    {0x037E, 0x037E}, {0x0483, 0x0487}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x07FD, 0x07FD}, {0x0816, 0x0819}, {0x081B, 0x0823}, {0x0825, 0x0827}, {0x0829, 0x082D}, {0x0859, 0x085B},
    {0x0898, 0x089F}, {0x08CA, 0x08E1}, {0x08E3, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4},
    {0x09CD, 0x09CD}, {0x09E2, 0x09E3}, {0x09FE, 0x09FE}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42},
    {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A51, 0x0A51}, {0x0A70, 0x0A71}, {0x0A75, 0x0A75}, {0x0A81, 0x0A82},
    {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8}, {0x0ACD, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0AFA, 0x0AFF},
    {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B44}, {0x0B4D, 0x0B4D}, {0x0B55, 0x0B56},
    {0x0B62, 0x0B63}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C00, 0x0C00}, {0x0C04, 0x0C04},
    {0x0C3C, 0x0C3C}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0C62, 0x0C63},
    {0x0C81, 0x0C81}, {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD}, {0x0CE2, 0x0CE3},
    {0x0D00, 0x0D01}, {0x0D3B, 0x0D3C}, {0x0D41, 0x0D44}, {0x0D4D, 0x0D4D}, {0x0D62, 0x0D63}, {0x0D81, 0x0D81},
    {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECE}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37},
    {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87}, {0x0F8D, 0x0F97}, {0x0F99, 0x0FBC},
    {0x0FC6, 0x0FC6}, {0x102D, 0x1030}, {0x1032, 0x1037}, {0x1039, 0x103A}, {0x103D, 0x103E}, {0x1058, 0x1059},
    {0x105E, 0x1060}, {0x1071, 0x1074}, {0x1082, 0x1082}, {0x1085, 0x1086}, {0x108D, 0x108D}, {0x109D, 0x109D},
    {0x135D, 0x135F}, {0x1712, 0x1715}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17B5},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD}, {0x180B, 0x180D}, {0x180F, 0x180F},
    {0x1885, 0x1886}, {0x18A9, 0x18A9}, {0x1920, 0x1922}, {0x1927, 0x1928}, {0x1932, 0x1932}, {0x1939, 0x193B},
    {0x1A17, 0x1A18}, {0x1A1B, 0x1A1B}, {0x1A56, 0x1A56}, {0x1A58, 0x1A5E}, {0x1A60, 0x1A60}, {0x1A62, 0x1A62},
    {0x1A65, 0x1A6C}, {0x1A73, 0x1A7C}, {0x1A7F, 0x1A7F}, {0x1AB0, 0x1ABD}, {0x1ABF, 0x1ACE}, {0x1B00, 0x1B03},
    {0x1B34, 0x1B34}, {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C}, {0x1B42, 0x1B42}, {0x1B44, 0x1B44}, {0x1B6B, 0x1B73},
    {0x1B80, 0x1B81}, {0x1BA2, 0x1BA5}, {0x1BA8, 0x1BAD}, {0x1BE6, 0x1BE6}, {0x1BE8, 0x1BE9}, {0x1BED, 0x1BED},
    {0x1BEF, 0x1BF3}, {0x1C2C, 0x1C33}, {0x1C36, 0x1C37}, {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE0}, {0x1CE2, 0x1CE8},
    {0x1CED, 0x1CED}, {0x1CF4, 0x1CF4}, {0x1CF8, 0x1CF9}, {0x1DC0, 0x1E9B}, {0x1E9E, 0x1E9E}, {0x1EA0, 0x1EF9},
    {0x1FEF, 0x1FEF}, {0x20D0, 0x20DC}, {0x20E1, 0x20E1}, {0x20E5, 0x20F0}, {0x212A, 0x212B}, {0x2260, 0x2260},
    {0x226E, 0x226F}, {0x2CEF, 0x2CF1}, {0x2D7F, 0x2D7F}, {0x2DE0, 0x2DFF}, {0x302A, 0x302F}, {0x3099, 0x309A},
    {0xA66F, 0xA66F}, {0xA674, 0xA67D}, {0xA69E, 0xA69F}, {0xA6F0, 0xA6F1}, {0xA802, 0xA802}, {0xA806, 0xA806},
    {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xA82C, 0xA82C}, {0xA8C4, 0xA8C5}, {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF},
    {0xA926, 0xA92D}, {0xA947, 0xA951}, {0xA953, 0xA953}, {0xA980, 0xA982}, {0xA9B3, 0xA9B3}, {0xA9B6, 0xA9B9},
    {0xA9BC, 0xA9BD}, {0xA9C0, 0xA9C0}, {0xA9E5, 0xA9E5}, {0xAA29, 0xAA2E}, {0xAA31, 0xAA32}, {0xAA35, 0xAA36},
    {0xAA43, 0xAA43}, {0xAA4C, 0xAA4C}, {0xAA7C, 0xAA7C}, {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8},
    {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1}, {0xAAEC, 0xAAED}, {0xAAF6, 0xAAF6}, {0xABE5, 0xABE5}, {0xABE8, 0xABE8},
    {0xABED, 0xABED}, {0xFB00, 0xFB06}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x101FD, 0x101FD},
    {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06}, {0x10A0C, 0x10A0F},
    {0x10A38, 0x10A3A}, {0x10A3F, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC},
    {0x10EFD, 0x10EFF}, {0x10F46, 0x10F50}, {0x10F82, 0x10F85}, {0x11001, 0x11001}, {0x11038, 0x11046},
    {0x11070, 0x11070}, {0x11073, 0x11074}, {0x1107F, 0x11081}, {0x110B3, 0x110B6}, {0x110B9, 0x110BA},
    {0x110C2, 0x110C2}, {0x11100, 0x11102}, {0x11127, 0x1112B}, {0x1112D, 0x11134}, {0x11173, 0x11173},
    {0x11180, 0x11181}, {0x111B6, 0x111BE}, {0x111C0, 0x111C0}, {0x111C9, 0x111CC}, {0x111CF, 0x111CF},
    {0x1122F, 0x11231}, {0x11234, 0x11237}, {0x1123E, 0x1123E}, {0x11241, 0x11241}, {0x112DF, 0x112DF},
    {0x112E3, 0x112EA}, {0x11300, 0x11301}, {0x1133B, 0x1133C}, {0x11340, 0x11340}, {0x1134D, 0x1134D},
    {0x11366, 0x1136C}, {0x11370, 0x11374}, {0x11438, 0x1143F}, {0x11442, 0x11444}, {0x11446, 0x11446},
    {0x1145E, 0x1145E}, {0x114B3, 0x114B8}, {0x114BA, 0x114BA}, {0x114BF, 0x114C0}, {0x114C2, 0x114C3},
    {0x115B2, 0x115B5}, {0x115BC, 0x115BD}, {0x115BF, 0x115C0}, {0x115DC, 0x115DD}, {0x11633, 0x1163A},
    {0x1163D, 0x1163D}, {0x1163F, 0x11640}, {0x116AB, 0x116AB}, {0x116AD, 0x116AD}, {0x116B0, 0x116B7},
    {0x1171D, 0x1171F}, {0x11722, 0x11725}, {0x11727, 0x1172B}, {0x1182F, 0x11837}, {0x11839, 0x1183A},
    {0x1193B, 0x1193E}, {0x11943, 0x11943}, {0x119D4, 0x119D7}, {0x119DA, 0x119DB}, {0x119E0, 0x119E0},
    {0x11A01, 0x11A0A}, {0x11A33, 0x11A38}, {0x11A3B, 0x11A3E}, {0x11A47, 0x11A47}, {0x11A51, 0x11A56},
    {0x11A59, 0x11A5B}, {0x11A8A, 0x11A96}, {0x11A98, 0x11A99}, {0x11C30, 0x11C36}, {0x11C38, 0x11C3D},
    {0x11C3F, 0x11C3F}, {0x11C92, 0x11CA7}, {0x11CAA, 0x11CB0}, {0x11CB2, 0x11CB3}, {0x11CB5, 0x11CB6},
    {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A}, {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D45}, {0x11D47, 0x11D47},
    {0x11D90, 0x11D91}, {0x11D95, 0x11D95}, {0x11D97, 0x11D97}, {0x11EF3, 0x11EF4}, {0x11F00, 0x11F01},
    {0x11F36, 0x11F3A}, {0x11F40, 0x11F42}, {0x13440, 0x13440}, {0x13447, 0x13455}, {0x16AF0, 0x16AF4},
    {0x16B30, 0x16B36}, {0x16F4F, 0x16F4F}, {0x16F8F, 0x16F92}, {0x16FE4, 0x16FE4}, {0x16FF0, 0x16FF1},
    {0x1BC9D, 0x1BC9E}, {0x1CF00, 0x1CF2D}, {0x1CF30, 0x1CF46}, {0x1D15E, 0x1D169}, {0x1D16D, 0x1D172},
    {0x1D17B, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D1BB, 0x1D1C0}, {0x1D242, 0x1D244},
    {0x1DA00, 0x1DA36}, {0x1DA3B, 0x1DA6C}, {0x1DA75, 0x1DA75}, {0x1DA84, 0x1DA84}, {0x1DA9B, 0x1DA9F},
    {0x1DAA1, 0x1DAAF}, {0x1E000, 0x1E006}, {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024},
    {0x1E026, 0x1E02A}, {0x1E08F, 0x1E08F}, {0x1E130, 0x1E136}, {0x1E2AE, 0x1E2AE}, {0x1E2EC, 0x1E2EF},
    {0x1E4EC, 0x1E4EF}, {0x1E8D0, 0x1E8D6}, {0x1E944, 0x1E94A}, {0xE0100, 0xE01EF}
};

// Every other code point folds to letters that an ASCII needle cannot
// match, with no mark dropped that could join the ASCII around it: in the
// projection it is one 0x80, and nothing needs looking up. One bit per code
// point below U+20000, where all but one of the ranges lie.
struct PlainBitmap {
  static constexpr char32_t kEnd = 0x20000;
  std::uint64_t words[kEnd / 64];
  constexpr PlainBitmap() : words{} {
    for (auto& w : words) w = ~std::uint64_t{0};
    for (const auto& [first, last] : kFoldSpecialRanges) {
      for (char32_t c = first; c <= last && c < kEnd; ++c) words[c / 64] &= ~(std::uint64_t{1} << (c % 64));
    }
  }
};
constexpr PlainBitmap kPlain;

// For c from U+0080 on.
bool projectsPlain(char32_t c) {
  if (c < PlainBitmap::kEnd) return (kPlain.words[c / 64] >> (c % 64)) & 1;
  return !(c >= 0xE0100 && c <= 0xE01EF);  // variation selectors, nonspacing
}
static_assert(std::size(kFoldSpecialRanges) > 0 && std::end(kFoldSpecialRanges)[-1].first == 0xE0100 &&
                  std::end(kFoldSpecialRanges)[-2].second < PlainBitmap::kEnd,
              "the ranges above the bitmap are the ones projectsPlain names");

// Decodes the code point that starts at p[i], a byte from 0x80 on, and
// moves i past it; false, with i unchanged, when the bytes there are not a
// well-formed sequence (Unicode Table 3-7: no overlong forms, surrogates or
// values past U+10FFFF, no sequence cut by the end).
[[gnu::always_inline]] inline bool decodeNonAscii(const std::uint8_t* p, std::size_t n, std::size_t& i, char32_t& c) {
  const std::uint8_t b = p[i];
  const auto tail = [&](std::size_t k) { return (p[i + k] & 0xC0u) == 0x80u; };
  if (b < 0xE0) {
    if (b < 0xC2 || n - i < 2 || !tail(1)) return false;
    c = (char32_t{b & 0x1Fu} << 6) | (p[i + 1] & 0x3Fu);
    i += 2;
    return true;
  }
  if (b < 0xF0) {
    if (n - i < 3 || !tail(1) || !tail(2)) return false;
    c = (char32_t{b & 0x0Fu} << 12) | (char32_t{p[i + 1] & 0x3Fu} << 6) | (p[i + 2] & 0x3Fu);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += 3;
    return true;
  }
  if (b > 0xF4 || n - i < 4 || !tail(1) || !tail(2) || !tail(3)) return false;
  c = (char32_t{b & 0x07u} << 18) | (char32_t{p[i + 1] & 0x3Fu} << 12) | (char32_t{p[i + 2] & 0x3Fu} << 6) |
      (p[i + 3] & 0x3Fu);
  if (c < 0x10000 || c > 0x10FFFF) return false;
  i += 4;
  return true;
}

// Whether `needle` occurs in `text`, unit for unit. memmem compares bytes,
// so a hit that starts inside a unit is passed over.
bool containsUnits(std::u16string_view text, std::u16string_view needle) {
  const char* base = reinterpret_cast<const char*>(text.data());
  const std::size_t size = text.size() * 2, needleSize = needle.size() * 2;
  for (std::size_t from = 0; from + needleSize <= size;) {
    const void* hit = memmem(base + from, size - from, needle.data(), needleSize);
    if (hit == nullptr) return false;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (at % 2 == 0) return true;
    from = at + 1;
  }
  return false;
}

}  // namespace

std::u16string fold(std::string_view s) {
  // Case folding can itself produce marks (U+0130), so fold before dropping.
  std::u32string folded;
  for (char32_t c : unicode::canonicalDecomposition(s)) unicode::appendCaseFolding(folded, c);
  std::u16string out;
  out.reserve(folded.size());
  for (char32_t c : folded) {
    if (c < 0x300 || !unicode::isNonspacingMark(c)) unicode::appendUtf16(out, c);
  }
  return out;
}

FoldedMatcher::FoldedMatcher(std::string_view needle) : needle_(fold(needle)) {
  // Most needles fold to ASCII, also those with accents ("élan" to "elan"):
  // those match on the byte projection.
  needleIsAscii_ = std::all_of(needle_.begin(), needle_.end(), [](char16_t u) { return u < 0x80; });
  if (needleIsAscii_) asciiNeedle_.assign(needle_.begin(), needle_.end());
}

const FoldedMatcher::Folded* FoldedMatcher::foldedCodePoint(char32_t cp) {
  if (recent_.empty()) recent_.resize(kRecentSize);
  Recent& recent = recent_[cp % kRecentSize];
  if (recent.cp == cp) return recent.folded;
  auto [it, inserted] = folded_.try_emplace(cp);
  if (inserted) {
    std::string utf8;
    unicode::appendUtf8(utf8, cp);
    for (char32_t c : unicode::canonicalDecomposition(utf8)) {
      if (unicode::combiningClass(c) != 0 && !unicode::isNonspacingMark(c)) {
        recent = Recent{cp, nullptr};
        return nullptr;
      }
    }
    Folded f{fold(utf8), {}};
    for (char16_t u : f.wide) {
      if (u < 0x80) {
        f.narrow.push_back(static_cast<char>(u));
      } else if (f.narrow.empty() || f.narrow.back() != '\x80') {
        f.narrow.push_back('\x80');
      }
    }
    it->second = std::move(f);
  }
  recent = Recent{cp, it->second ? &*it->second : nullptr};
  if (recent.folded && recent.folded->narrow.size() <= sizeof recent.narrow) {
    recent.narrowLength = static_cast<std::uint8_t>(recent.folded->narrow.size());
    std::memcpy(recent.narrow, recent.folded->narrow.data(), recent.narrowLength);
  }
  return recent.folded;
}

bool FoldedMatcher::foundIn(std::string_view haystack) { return search(haystack, false) == Answer::found; }

std::optional<bool> FoldedMatcher::foundInIfValid(std::string_view haystack) {
  const Answer a = search(haystack, true);
  if (a == Answer::invalid) return std::nullopt;
  return a == Answer::found;
}

FoldedMatcher::Answer FoldedMatcher::search(std::string_view haystack, bool checkValid) {
  if (needle_.empty()) return checkValid && !isValidUtf8(haystack) ? Answer::invalid : Answer::found;
  // Ill-formed text: either the question is void, or the whole text is
  // folded as the reference does, each bad sequence a U+FFFD.
  const auto slow = [&]() {
    if (checkValid && !isValidUtf8(haystack)) return Answer::invalid;
    return fold(haystack).find(needle_) != std::u16string::npos ? Answer::found : Answer::missing;
  };
  const auto answer = [](bool found) { return found ? Answer::found : Answer::missing; };
  const auto* p = reinterpret_cast<const std::uint8_t*>(haystack.data());
  const std::size_t length = haystack.size();
  const auto lookUp = [this](char32_t c) -> const Folded* {
    if (recent_.empty()) return foldedCodePoint(c);
    const Recent& recent = recent_[c % kRecentSize];
    return recent.cp == c ? recent.folded : foldedCodePoint(c);
  };
  if (needleIsAscii_) {
    // The projection of the folded text, built in place. At the top of the
    // loop there is room for the rest of the text byte for byte and sixteen
    // bytes more (eight-byte stores); folds longer than their code point's
    // bytes make room as they come.
    if (narrow_.size() < length + 16) narrow_.resize(length + 16);
    char* narrow = narrow_.data();
    std::size_t out = 0;
    for (std::size_t i = 0; i < length;) {
      while (i + 8 <= length) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & kHighBits) != 0) break;
        // Lower-case eight ASCII letters at once: bit 7 of a byte is set by
        // one sum and not the other exactly when it lies in A..Z.
        const std::uint64_t upper = ((w + kOnes * (0x80 - 'A')) ^ (w + kOnes * (0x80 - 'Z' - 1))) & kHighBits;
        w |= upper >> 2;
        std::memcpy(narrow + out, &w, 8);
        out += 8;
        i += 8;
      }
      for (; i < length && p[i] < 0x80; ++i) narrow[out++] = asciiLower(static_cast<char>(p[i]));
      while (i < length && p[i] >= 0x80) {
        char32_t c;
        if (!decodeNonAscii(p, length, i, c)) return slow();
        if (projectsPlain(c)) {
          narrow[out++] = '\x80';
          continue;
        }
        if (const Recent* recent = recent_.empty() ? nullptr : &recent_[c % kRecentSize];
            recent && recent->cp == c && recent->narrowLength != 0xFF &&
            out + recent->narrowLength + 16 + (length - i) <= narrow_.size()) {
          std::memcpy(narrow + out, recent->narrow, sizeof recent->narrow);
          out += recent->narrowLength;
          continue;
        }
        const Folded* folded = lookUp(c);
        if (folded == nullptr) return slow();
        const std::size_t n = folded->narrow.size();
        if (out + n + 16 + (length - i) > narrow_.size()) {
          narrow_.resize(out + n + 16 + (length - i) + 64);
          narrow = narrow_.data();
        }
        std::memcpy(narrow + out, folded->narrow.data(), n);
        out += n;
      }
    }
    // glibc's memmem skips by pairs of bytes: a needle that starts with a
    // common letter costs no more than one that starts with a rare one.
    return answer(memmem(narrow, out, asciiNeedle_.data(), asciiNeedle_.size()) != nullptr);
  }
  // The folded text in UTF-16, built in place as the projection is: no code
  // point takes more UTF-16 units than UTF-8 bytes, so only folds that grow
  // need to make room.
  if (buffer_.size() < length + 16) buffer_.resize(length + 16);
  char16_t* wide = buffer_.data();
  std::size_t out = 0;
  for (std::size_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      wide[out++] = static_cast<char16_t>(asciiLower(static_cast<char>(p[i++])));
      continue;
    }
    char32_t c;
    const Folded* folded = decodeNonAscii(p, length, i, c) ? lookUp(c) : nullptr;
    if (folded == nullptr) return slow();
    const std::size_t n = folded->wide.size();
    if (out + n + 16 + (length - i) > buffer_.size()) {
      buffer_.resize(out + n + 16 + (length - i) + 64);
      wide = buffer_.data();
    }
    if (n == 1) {
      wide[out] = folded->wide[0];  // most folds: no call for one unit
    } else {
      std::memcpy(wide + out, folded->wide.data(), n * sizeof(char16_t));
    }
    out += n;
  }
  return answer(containsUnits(std::u16string_view(wide, out), needle_));
}

}  // namespace tembro::text
