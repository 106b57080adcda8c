#include "text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "text/fold.h"
#include "text/unicode.h"

namespace tembro::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A code point, or -1 for an ill-formed sequence.
using UChar32 = std::int32_t;

bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// For a word of ASCII bytes: whether one of them is CR.
bool hasCarriageReturn(std::uint64_t w) {
  const std::uint64_t x = w ^ (kOnes * '\r');
  return ((x - kOnes) & ~x & kHighBits) != 0;
}

// UTF-8 validation as a table-driven automaton over bytes: no branch that
// depends on the text but the state test, so mixed scripts run as fast as
// one. The states and their byte ranges are the well-formed sequences of
// the Unicode Standard, Table 3-7.
enum : std::uint8_t {
  kAccept,      // between code points
  kReject,
  kTail1,       // one continuation byte (80..BF) to go
  kTail2,       // two to go
  kTail3,       // three to go
  kAfterE0,     // A0..BF, then one more
  kAfterED,     // 80..9F, then one more
  kAfterF0,     // 90..BF, then two more
  kAfterF4,     // 80..8F, then two more
  kUtf8States
};

constexpr std::uint8_t utf8Next(std::uint8_t state, std::uint8_t b) {
  const bool tail = b >= 0x80 && b <= 0xBF;
  switch (state) {
    case kAccept:
      if (b < 0x80) return kAccept;
      if (b >= 0xC2 && b <= 0xDF) return kTail1;
      if (b == 0xE0) return kAfterE0;
      if (b == 0xED) return kAfterED;
      if (b >= 0xE1 && b <= 0xEF) return kTail2;
      if (b == 0xF0) return kAfterF0;
      if (b >= 0xF1 && b <= 0xF3) return kTail3;
      if (b == 0xF4) return kAfterF4;
      return kReject;
    case kTail1: return tail ? kAccept : kReject;
    case kTail2: return tail ? kTail1 : kReject;
    case kTail3: return tail ? kTail2 : kReject;
    case kAfterE0: return b >= 0xA0 && b <= 0xBF ? kTail1 : kReject;
    case kAfterED: return b >= 0x80 && b <= 0x9F ? kTail1 : kReject;
    case kAfterF0: return b >= 0x90 && b <= 0xBF ? kTail2 : kReject;
    case kAfterF4: return b >= 0x80 && b <= 0x8F ? kTail2 : kReject;
    default: return kReject;
  }
}

struct Utf8Table {
  std::uint8_t next[kUtf8States][256];
  constexpr Utf8Table() : next{} {
    for (int state = 0; state < kUtf8States; ++state) {
      for (int b = 0; b < 256; ++b) next[state][b] = utf8Next(static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(b));
    }
  }
};
constexpr Utf8Table kUtf8;

// Runs of 32 or more code points whose Grapheme_Cluster_Break is Other, LV
// or LVT (Unicode 15.0, as ICU 72 has it). Every rule that keeps two code
// points in one cluster needs a CR LF pair, or an Extend, ZWJ, SpacingMark,
// Prepend, L, V, T or Regional_Indicator code point on one side; so between
// two of these, or one of these and ASCII, a cluster always ends, whatever
// comes before. Most letters of most scripts, CJK, Hangul syllables and the
// emoji that take no modifier are here.
constexpr std::pair<char32_t, char32_t> kLoneClusterRanges[] = {
    {0x00AE, 0x02FF}, {0x0370, 0x0482}, {0x048A, 0x0590}, {0x05C8, 0x05FF}, {0x061D, 0x064A}, {0x0671, 0x06D5},
    {0x06EE, 0x070E}, {0x074B, 0x07A5}, {0x07B1, 0x07EA}, {0x082E, 0x0858}, {0x085C, 0x088F}, {0x08A0, 0x08C9},
    {0x0904, 0x0939}, {0x0984, 0x09BB}, {0x0A04, 0x0A3B}, {0x0A84, 0x0ABB}, {0x0B04, 0x0B3B}, {0x0B83, 0x0BBD},
    {0x0BD8, 0x0BFF}, {0x0C05, 0x0C3B}, {0x0C84, 0x0CBB}, {0x0D04, 0x0D3A}, {0x0D84, 0x0DC9}, {0x0DF4, 0x0E30},
    {0x0E4F, 0x0EB0}, {0x0ECF, 0x0F17}, {0x0F40, 0x0F70}, {0x0FC7, 0x102C}, {0x109E, 0x10FF}, {0x1200, 0x135C},
    {0x1360, 0x1711}, {0x1774, 0x17B3}, {0x17DE, 0x180A}, {0x1810, 0x1884}, {0x1887, 0x18A8}, {0x18AA, 0x191F},
    {0x193C, 0x1A16}, {0x1A1C, 0x1A54}, {0x1A80, 0x1AAF}, {0x1ACF, 0x1AFF}, {0x1B05, 0x1B33}, {0x1B45, 0x1B6A},
    {0x1BAE, 0x1BE5}, {0x1BF4, 0x1C23}, {0x1C38, 0x1CCF}, {0x1CFA, 0x1DBF}, {0x1E00, 0x200A}, {0x202F, 0x205F},
    {0x2070, 0x20CF}, {0x20F1, 0x2CEE}, {0x2CF2, 0x2D7E}, {0x2D80, 0x2DDF}, {0x2E00, 0x3029}, {0x3030, 0x3098},
    {0x309B, 0xA66E}, {0xA67E, 0xA69D}, {0xA6A0, 0xA6EF}, {0xA6F2, 0xA801}, {0xA82D, 0xA87F}, {0xA882, 0xA8B3},
    {0xA900, 0xA925}, {0xA984, 0xA9B2}, {0xA9C1, 0xA9E4}, {0xA9E6, 0xAA28}, {0xAA4E, 0xAA7B}, {0xAA7D, 0xAAAF},
    {0xAAC2, 0xAAEA}, {0xAAF7, 0xABE2}, {0xABEE, 0xD7AF}, {0xD7FC, 0xFB1D}, {0xFB1F, 0xFDFF}, {0xFE30, 0xFEFE},
    {0xFF00, 0xFF9D}, {0xFFA0, 0xFFEF}, {0xFFFC, 0x101FC}, {0x101FE, 0x102DF}, {0x102E1, 0x10375},
    {0x1037B, 0x10A00}, {0x10A10, 0x10A37}, {0x10A40, 0x10AE4}, {0x10AE7, 0x10D23}, {0x10D28, 0x10EAA},
    {0x10EAD, 0x10EFC}, {0x10F00, 0x10F45}, {0x10F51, 0x10F81}, {0x10F86, 0x10FFF}, {0x11003, 0x11037},
    {0x11047, 0x1106F}, {0x11083, 0x110AF}, {0x110CE, 0x110FF}, {0x11103, 0x11126}, {0x11147, 0x11172},
    {0x11183, 0x111B2}, {0x111D0, 0x1122B}, {0x11242, 0x112DE}, {0x11304, 0x1133A}, {0x11375, 0x11434},
    {0x1145F, 0x114AF}, {0x114C4, 0x115AE}, {0x115DE, 0x1162F}, {0x11641, 0x116AA}, {0x116B8, 0x1171C},
    {0x1172C, 0x1182B}, {0x1183B, 0x1192F}, {0x11944, 0x119D0}, {0x11A0B, 0x11A32}, {0x11A5C, 0x11A83},
    {0x11A9A, 0x11C2E}, {0x11C40, 0x11C91}, {0x11CB7, 0x11D30}, {0x11D48, 0x11D89}, {0x11D98, 0x11EF2},
    {0x11F04, 0x11F33}, {0x11F43, 0x1342F}, {0x13456, 0x16AEF}, {0x16AF5, 0x16B2F}, {0x16B37, 0x16F4E},
    {0x16F93, 0x16FE3}, {0x16FF2, 0x1BC9C}, {0x1BCA4, 0x1CEFF}, {0x1CF47, 0x1D164}, {0x1D1AE, 0x1D241},
    {0x1D245, 0x1D9FF}, {0x1DAB0, 0x1DFFF}, {0x1E02B, 0x1E08E}, {0x1E090, 0x1E12F}, {0x1E137, 0x1E2AD},
    {0x1E2AF, 0x1E2EB}, {0x1E2F0, 0x1E4EB}, {0x1E4F0, 0x1E8CF}, {0x1E8D7, 0x1E943}, {0x1E94B, 0x1F1E5},
    {0x1F200, 0x1F3FA}, {0x1F400, 0xDFFFF}, {0xE1000, 0x10FFFF}
};

// Code points whose Grapheme_Cluster_Break is Extend or SpacingMark, but no
// virama (canonical combining class 9), which ICU's rule for Indic
// conjuncts looks at. They join the cluster before them and nothing after,
// so a code point that stands alone followed by any number of them is one
// cluster when what follows stands alone too: combining accents, emoji skin
// tones and variation selectors, most vowel signs.
constexpr std::pair<char32_t, char32_t> kAttachingRanges[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x07FD, 0x07FD}, {0x0816, 0x0819}, {0x081B, 0x0823}, {0x0825, 0x0827}, {0x0829, 0x082D}, {0x0859, 0x085B},
    {0x0898, 0x089F}, {0x08CA, 0x08E1}, {0x08E3, 0x0903}, {0x093A, 0x093C}, {0x093E, 0x094C}, {0x094E, 0x094F},
    {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09C4}, {0x09C7, 0x09C8},
    {0x09CB, 0x09CC}, {0x09D7, 0x09D7}, {0x09E2, 0x09E3}, {0x09FE, 0x09FE}, {0x0A01, 0x0A03}, {0x0A3C, 0x0A3C},
    {0x0A3E, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4C}, {0x0A51, 0x0A51}, {0x0A70, 0x0A71}, {0x0A75, 0x0A75},
    {0x0A81, 0x0A83}, {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5}, {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0AE2, 0x0AE3},
    {0x0AFA, 0x0AFF}, {0x0B01, 0x0B03}, {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B44}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4C},
    {0x0B55, 0x0B57}, {0x0B62, 0x0B63}, {0x0B82, 0x0B82}, {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCC},
    {0x0BD7, 0x0BD7}, {0x0C00, 0x0C04}, {0x0C3C, 0x0C3C}, {0x0C3E, 0x0C44}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4C},
    {0x0C55, 0x0C56}, {0x0C62, 0x0C63}, {0x0C81, 0x0C83}, {0x0CBC, 0x0CBC}, {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8},
    {0x0CCA, 0x0CCC}, {0x0CD5, 0x0CD6}, {0x0CE2, 0x0CE3}, {0x0CF3, 0x0CF3}, {0x0D00, 0x0D03}, {0x0D3E, 0x0D44},
    {0x0D46, 0x0D48}, {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57}, {0x0D62, 0x0D63}, {0x0D81, 0x0D83}, {0x0DCF, 0x0DD4},
    {0x0DD6, 0x0DD6}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x0E31, 0x0E31}, {0x0E33, 0x0E39}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB3, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECE}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35},
    {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F3E, 0x0F3F}, {0x0F71, 0x0F83}, {0x0F86, 0x0F87}, {0x0F8D, 0x0F97},
    {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1037}, {0x103B, 0x103E}, {0x1056, 0x1059}, {0x105E, 0x1060},
    {0x1071, 0x1074}, {0x1082, 0x1082}, {0x1084, 0x1086}, {0x108D, 0x108D}, {0x109D, 0x109D}, {0x135D, 0x135F},
    {0x1712, 0x1713}, {0x1732, 0x1733}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17D1}, {0x17D3, 0x17D3},
    {0x17DD, 0x17DD}, {0x180B, 0x180D}, {0x180F, 0x180F}, {0x1885, 0x1886}, {0x18A9, 0x18A9}, {0x1920, 0x192B},
    {0x1930, 0x193B}, {0x1A17, 0x1A1B}, {0x1A55, 0x1A5E}, {0x1A62, 0x1A62}, {0x1A65, 0x1A7C}, {0x1A7F, 0x1A7F},
    {0x1AB0, 0x1ACE}, {0x1B00, 0x1B04}, {0x1B34, 0x1B43}, {0x1B6B, 0x1B73}, {0x1B80, 0x1B82}, {0x1BA1, 0x1BA9},
    {0x1BAC, 0x1BAD}, {0x1BE6, 0x1BF1}, {0x1C24, 0x1C37}, {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE8}, {0x1CED, 0x1CED},
    {0x1CF4, 0x1CF4}, {0x1CF7, 0x1CF9}, {0x1DC0, 0x1DFF}, {0x200C, 0x200C}, {0x20D0, 0x20F0}, {0x2CEF, 0x2CF1},
    {0x2DE0, 0x2DFF}, {0x302A, 0x302F}, {0x3099, 0x309A}, {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA69E, 0xA69F},
    {0xA6F0, 0xA6F1}, {0xA802, 0xA802}, {0xA80B, 0xA80B}, {0xA823, 0xA827}, {0xA880, 0xA881}, {0xA8B4, 0xA8C3},
    {0xA8C5, 0xA8C5}, {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF}, {0xA926, 0xA92D}, {0xA947, 0xA952}, {0xA980, 0xA983},
    {0xA9B3, 0xA9BF}, {0xA9E5, 0xA9E5}, {0xAA29, 0xAA36}, {0xAA43, 0xAA43}, {0xAA4C, 0xAA4D}, {0xAA7C, 0xAA7C},
    {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8}, {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1}, {0xAAEB, 0xAAEF},
    {0xAAF5, 0xAAF5}, {0xABE3, 0xABEA}, {0xABEC, 0xABEC}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFF9E, 0xFF9F}, {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10A01, 0x10A03},
    {0x10A05, 0x10A06}, {0x10A0C, 0x10A0F}, {0x10A38, 0x10A3A}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27},
    {0x10EAB, 0x10EAC}, {0x10EFD, 0x10EFF}, {0x10F46, 0x10F50}, {0x10F82, 0x10F85}, {0x11000, 0x11002},
    {0x11038, 0x11045}, {0x11073, 0x11074}, {0x11080, 0x11082}, {0x110B0, 0x110B8}, {0x110BA, 0x110BA},
    {0x110C2, 0x110C2}, {0x11100, 0x11102}, {0x11127, 0x11132}, {0x11145, 0x11146}, {0x11173, 0x11173},
    {0x11180, 0x11182}, {0x111B3, 0x111BF}, {0x111C9, 0x111CC}, {0x111CE, 0x111CF}, {0x1122C, 0x11234},
    {0x11236, 0x11237}, {0x1123E, 0x1123E}, {0x11241, 0x11241}, {0x112DF, 0x112E9}, {0x11300, 0x11303},
    {0x1133B, 0x1133C}, {0x1133E, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134C}, {0x11357, 0x11357},
    {0x11362, 0x11363}, {0x11366, 0x1136C}, {0x11370, 0x11374}, {0x11435, 0x11441}, {0x11443, 0x11446},
    {0x1145E, 0x1145E}, {0x114B0, 0x114C1}, {0x114C3, 0x114C3}, {0x115AF, 0x115B5}, {0x115B8, 0x115BE},
    {0x115C0, 0x115C0}, {0x115DC, 0x115DD}, {0x11630, 0x1163E}, {0x11640, 0x11640}, {0x116AB, 0x116B5},
    {0x116B7, 0x116B7}, {0x1171D, 0x1171F}, {0x11722, 0x1172A}, {0x1182C, 0x11838}, {0x1183A, 0x1183A},
    {0x11930, 0x11935}, {0x11937, 0x11938}, {0x1193B, 0x1193C}, {0x11940, 0x11940}, {0x11942, 0x11943},
    {0x119D1, 0x119D7}, {0x119DA, 0x119DF}, {0x119E4, 0x119E4}, {0x11A01, 0x11A0A}, {0x11A33, 0x11A33},
    {0x11A35, 0x11A39}, {0x11A3B, 0x11A3E}, {0x11A51, 0x11A5B}, {0x11A8A, 0x11A98}, {0x11C2F, 0x11C36},
    {0x11C38, 0x11C3E}, {0x11C92, 0x11CA7}, {0x11CA9, 0x11CB6}, {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A},
    {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D43}, {0x11D47, 0x11D47}, {0x11D8A, 0x11D8E}, {0x11D90, 0x11D91},
    {0x11D93, 0x11D96}, {0x11EF3, 0x11EF6}, {0x11F00, 0x11F01}, {0x11F03, 0x11F03}, {0x11F34, 0x11F3A},
    {0x11F3E, 0x11F40}, {0x13440, 0x13440}, {0x13447, 0x13455}, {0x16AF0, 0x16AF4}, {0x16B30, 0x16B36},
    {0x16F4F, 0x16F4F}, {0x16F51, 0x16F87}, {0x16F8F, 0x16F92}, {0x16FE4, 0x16FE4}, {0x16FF0, 0x16FF1},
    {0x1BC9D, 0x1BC9E}, {0x1CF00, 0x1CF2D}, {0x1CF30, 0x1CF46}, {0x1D165, 0x1D169}, {0x1D16D, 0x1D172},
    {0x1D17B, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}, {0x1DA00, 0x1DA36},
    {0x1DA3B, 0x1DA6C}, {0x1DA75, 0x1DA75}, {0x1DA84, 0x1DA84}, {0x1DA9B, 0x1DA9F}, {0x1DAA1, 0x1DAAF},
    {0x1E000, 0x1E006}, {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024}, {0x1E026, 0x1E02A},
    {0x1E08F, 0x1E08F}, {0x1E130, 0x1E136}, {0x1E2AE, 0x1E2AE}, {0x1E2EC, 0x1E2EF}, {0x1E4EC, 0x1E4EF},
    {0x1E8D0, 0x1E8D6}, {0x1E944, 0x1E94A}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}
};

struct CodePointBitmap {
  std::uint64_t words[0x10000 / 64];
  template <std::size_t N>
  constexpr explicit CodePointBitmap(const std::pair<char32_t, char32_t> (&ranges)[N]) : words{} {
    for (const auto& [first, last] : ranges) {
      for (char32_t c = first; c <= last && c < 0x10000; ++c) words[c / 64] |= std::uint64_t{1} << (c % 64);
    }
  }
  constexpr bool has(UChar32 c) const { return (words[c / 64] >> (c % 64)) & 1; }
};

// Membership of `c` (0x10000 and above) in a sorted list of ranges.
template <std::size_t N>
bool inRanges(const std::pair<char32_t, char32_t> (&ranges)[N], UChar32 c) {
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), static_cast<char32_t>(c),
                                    [](char32_t v, const auto& r) { return v < r.first; });
  return it != std::begin(ranges) && static_cast<char32_t>(c) <= (it - 1)->second;
}

// Below 0x10000, where the letters of most texts are, one look-up each.
constexpr CodePointBitmap kLoneClusterBitmap(kLoneClusterRanges);
constexpr CodePointBitmap kAttachingBitmap(kAttachingRanges);

bool attaches(UChar32 c) {
  if (c < 0x300) return false;
  return c < 0x10000 ? kAttachingBitmap.has(c) : inRanges(kAttachingRanges, c);
}

// Whether a cluster boundary lies on both sides of `c` whenever its
// neighbours are such code points too (CR LF aside). -1 stands for an
// ill-formed sequence.
bool standsAlone(UChar32 c) {
  if (c < 0x80) return c >= 0;
  return c < 0x10000 ? kLoneClusterBitmap.has(c) : inRanges(kLoneClusterRanges, c);
}

bool sureBoundary(UChar32 a, UChar32 b) { return standsAlone(a) && standsAlone(b) && !(a == '\r' && b == '\n'); }

// The code point at byte `i` and its length; -1 and the length of its
// maximal subpart for an ill-formed sequence.
UChar32 codePointAt(std::string_view s, std::size_t i, std::size_t* length) {
  std::size_t k = i;
  const char32_t c = unicode::next(s, k);
  *length = k - i;
  return c == unicode::kIllFormed ? -1 : static_cast<UChar32>(c);
}

// Byte offset after `n` clusters, and how many were counted. ASCII and
// code points that stand alone are counted here; the cluster scanner sees
// only the stretches between two sure boundaries that hold anything else,
// and segments them as it would the whole text.
std::size_t prefixEnd(std::string_view s, std::size_t n, std::size_t* counted) {
  std::size_t i = 0, count = 0;
  const std::size_t size = s.size();
  while (i < size && count < n) {
    // Eight ASCII bytes without CR, followed by ASCII or the end: eight
    // clusters.
    if (n - count >= 8 && i + 8 <= size && (i + 8 == size || ascii(s[i + 8]))) {
      const std::uint64_t w = load8(s.data() + i);
      if ((w & kHighBits) == 0 && !hasCarriageReturn(w)) {
        i += 8;
        count += 8;
        continue;
      }
    }
    std::size_t length;
    UChar32 a = codePointAt(s, i, &length);
    // A run of code points that stand alone, each a cluster, each decoded
    // and looked up once; i stays on a sure boundary.
    bool stretch = !standsAlone(a);
    while (!stretch) {
      if (i + length == size) {
        i = size;
        ++count;
        break;
      }
      std::size_t nextLength;
      const UChar32 b = codePointAt(s, i + length, &nextLength);
      if (a == '\r' && b == '\n') {
        i += 2;
        ++count;
        break;
      }
      if (!standsAlone(b)) {
        // a, then marks that attach to it, then a code point that stands
        // alone or the end: one cluster. Nothing attaches to a control.
        std::size_t next = i + length;
        UChar32 c = b;
        std::size_t cLength = nextLength;
        while (a >= 0x20 && a != 0x7F && attaches(c)) {
          next += cLength;
          c = next < size ? codePointAt(s, next, &cLength) : -1;
        }
        if (next == i + length || (next < size && !standsAlone(c))) {
          stretch = true;
          break;
        }
        i = next;
        if (++count == n || i == size) break;
        a = c;
        length = cLength;
        continue;
      }
      i += length;
      // Done, or at ASCII, which may go eight at a time.
      if (++count == n || b < 0x80) break;
      a = b;
      length = nextLength;
    }
    if (!stretch) continue;
    std::size_t end = i + length;
    for (UChar32 previous = a; end < size;) {
      const UChar32 c = codePointAt(s, end, &length);
      if (sureBoundary(previous, c)) break;
      previous = c;
      end += length;
    }
    unicode::ClusterScanner clusters(s.substr(i, end - i));
    for (std::size_t b = clusters.next(); b != std::string_view::npos; b = clusters.next()) {
      if (++count == n) {
        if (counted) *counted = count;
        return i + b;
      }
    }
    i = end;
  }
  if (counted) *counted = count;
  return i;
}

}  // namespace

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool isValidUtf8(std::string_view s) { return isValidUtf8(s, nullptr); }

bool isValidUtf8(std::string_view s, std::size_t* codePoints) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0, count = 0;
  std::uint8_t state = kAccept;
  while (i < n) {
    if (state == kAccept && i + 8 <= n && (load8(s.data() + i) & kHighBits) == 0) {
      i += 8;
      count += 8;
      continue;
    }
    state = kUtf8.next[state][p[i++]];
    if (state == kReject) return false;
    count += state == kAccept;
  }
  if (state != kAccept) return false;
  if (codePoints) *codePoints = count;
  return true;
}

std::string repairUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    if (unicode::next(s, i) == unicode::kIllFormed) {
      out.append(kReplacement);
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::size_t graphemeCount(std::string_view s, std::size_t stopAfter) {
  std::size_t counted = 0;
  prefixEnd(s, stopAfter, &counted);
  return counted;
}

std::string graphemePrefix(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, prefixEnd(s, n, nullptr)));
}

std::size_t graphemePrefixBytes(std::string_view s, std::size_t n) {
  // A cluster holds at least one code point, so a text of no more code
  // points than n needs no segmenting at all.
  if (codePointCount(s) <= n) return s.size();
  return prefixEnd(s, n, nullptr);
}

std::size_t asciiPrefixLength(std::string_view s) {
  std::size_t i = 0;
  while (i + 8 <= s.size() && (load8(s.data() + i) & kHighBits) == 0) i += 8;
  while (i < s.size() && ascii(s[i])) ++i;
  return i;
}

std::size_t codePointCount(std::string_view s) {
  std::size_t count = 0, i = 0;
  // Continuation bytes are 10xxxxxx: count the bytes that are not.
  for (; i + 8 <= s.size(); i += 8) {
    const std::uint64_t w = load8(s.data() + i);
    // One bit per continuation byte at the bottom of its byte, summed into
    // the top byte by the multiplication.
    const std::uint64_t tails = (w & ~(w << 1) & kHighBits) >> 7;
    count += 8 - static_cast<std::size_t>((tails * kOnes) >> 56);
  }
  for (; i < s.size(); ++i) count += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return count;
}

std::string truncateGraphemes(std::string_view s, std::size_t n, std::string_view suffix) {
  // A text of at most n bytes has at most n clusters.
  if (s.size() <= n) return std::string(s);
  std::size_t end = prefixEnd(s, n, nullptr);
  if (end >= s.size()) return std::string(s);
  std::string out(s.substr(0, end));
  out.append(suffix);
  return out;
}

std::vector<std::string> graphemes(std::string_view s) {
  std::vector<std::string> out;
  if (isAscii(s)) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t len = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      out.emplace_back(s.substr(i, len));
      i += len;
    }
    return out;
  }
  unicode::ClusterScanner clusters(s);
  std::size_t start = 0;
  for (std::size_t b = clusters.next(); b != std::string_view::npos; b = clusters.next()) {
    out.emplace_back(s.substr(start, b - start));
    start = b;
  }
  return out;
}

std::string toLower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return unicode::toLower(s);
}

bool containsFolded(std::string_view haystack, std::string_view needle) {
  return FoldedMatcher(needle).foundIn(haystack);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }
  return caseFoldKey(a) == caseFoldKey(b);
}

std::string caseFoldKey(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  if (isAscii(s)) {
    for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
  }
  // Full case folding in UTF-8; ill-formed sequences fold as U+FFFD, each
  // maximal subpart one. A text of ASCII alone folds to its lower case, so
  // both ways give one key.
  std::u32string folded;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = unicode::next(s, i);
    unicode::appendCaseFolding(folded, c == unicode::kIllFormed ? unicode::kReplacementCharacter : c);
  }
  for (char32_t c : folded) unicode::appendUtf8(out, c);
  return out;
}

std::string trimWhitespace(std::string_view s) { return std::string(trimmedView(s)); }

std::string_view trimmedView(std::string_view s) {
  // ASCII ends, the usual ones, are settled without a look-up, and so are
  // the others outside the few places where Unicode has white space
  // (U+0085, U+00A0, U+1680, U+2000 to U+3000).
  const auto asciiSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto whiteSpace = [](char32_t c) {
    return c != unicode::kIllFormed && (c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x3000)) &&
           unicode::isWhiteSpace(c);
  };
  std::size_t start = 0;
  while (start < s.size()) {
    const auto b = static_cast<unsigned char>(s[start]);
    if (b < 0x80) {
      if (!asciiSpace(b)) break;
      ++start;
      continue;
    }
    std::size_t i = start;
    if (!whiteSpace(unicode::next(s, i))) break;
    start = i;
  }
  std::size_t end = s.size();
  while (end > start) {
    const auto b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
      if (!asciiSpace(b)) break;
      --end;
      continue;
    }
    std::size_t i = end;
    if (!whiteSpace(unicode::previous(s, i)) || i < start) break;
    end = i;
  }
  return s.substr(start, end - start);
}

std::string removeCodePoint(std::string_view s, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::string(s);
  std::string encoded;
  unicode::appendUtf8(encoded, cp);
  const std::string_view needle = encoded;
  if (s.find(needle) == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (std::size_t hit; (hit = s.find(needle, i)) != std::string_view::npos; i = hit + needle.size()) {
    out.append(s.substr(i, hit - i));
  }
  out.append(s.substr(i));
  return out;
}

std::optional<std::string> decodeUtf16LE(std::string_view bytes) {
  if (bytes.size() % 2 != 0 || bytes.size() / 2 > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return std::nullopt;
    }
    unicode::appendUtf8(out, c);
  }
  return out;
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = unicode::next(s, i);
    unicode::appendUtf16(out, c == unicode::kIllFormed ? unicode::kReplacementCharacter : c);
  }
  return out;
}

std::u32string codePoints(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      out += u;
    }
  }
  return out;
}

}  // namespace tembro::text
