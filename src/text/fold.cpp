#include "text/fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/text.h"

namespace tembro::text {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

}  // namespace

std::u16string fold(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfd->normalize(u, status);
    if (U_SUCCESS(status)) u = decomposed;
  }
  // Case folding can itself produce marks (U+0130), so fold before dropping.
  u.foldCase(U_FOLD_CASE_DEFAULT);
  std::u16string out;
  out.reserve(static_cast<std::size_t>(u.length()));
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    int32_t width = U16_LENGTH(c);
    if (u_charType(c) != U_NON_SPACING_MARK) {
      for (int32_t k = 0; k < width; ++k) out.push_back(u.charAt(i + k));
    }
    i += width;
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
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposition;
    if (U_FAILURE(status)) return nullptr;
    if (!nfd->getDecomposition(static_cast<UChar32>(cp), decomposition)) decomposition = static_cast<UChar32>(cp);
    for (int32_t k = 0; k < decomposition.length(); k = decomposition.moveIndex32(k, 1)) {
      UChar32 c = decomposition.char32At(k);
      if (u_getCombiningClass(c) != 0 && u_charType(c) != U_NON_SPACING_MARK) {
        recent = Recent{cp, nullptr};
        return nullptr;
      }
    }
    char utf8[4];
    int32_t len = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(utf8), len, static_cast<UChar32>(cp));
    Folded f{fold(std::string_view(utf8, static_cast<std::size_t>(len))), {}};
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
  const auto* p = reinterpret_cast<const uint8_t*>(haystack.data());
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(haystack.size(), INT32_MAX));
  const auto lookUp = [this](UChar32 c) -> const Folded* {
    if (recent_.empty()) return foldedCodePoint(static_cast<char32_t>(c));
    const Recent& recent = recent_[static_cast<char32_t>(c) % kRecentSize];
    return recent.cp == static_cast<char32_t>(c) ? recent.folded : foldedCodePoint(static_cast<char32_t>(c));
  };
  if (needleIsAscii_) {
    // The projection of the folded text, built in place; folds longer than
    // their code point's bytes (U+0390 takes two and folds to three code
    // points) grow it.
    narrow_.resize(haystack.size() + 16);
    std::size_t out = 0;
    for (int32_t i = 0; i < length;) {
      if (i + 8 <= length) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & kHighBits) == 0) {
          // Lower-case eight ASCII letters at once: bit 7 of a byte is set
          // by one sum and not the other exactly when it lies in A..Z.
          const std::uint64_t upper = ((w + kOnes * (0x80 - 'A')) ^ (w + kOnes * (0x80 - 'Z' - 1))) & kHighBits;
          w |= upper >> 2;
          std::memcpy(narrow_.data() + out, &w, 8);
          out += 8;
          i += 8;
          continue;
        }
      }
      if (p[i] < 0x80) {
        narrow_[out++] = asciiLower(static_cast<char>(p[i++]));
        continue;
      }
      UChar32 c;
      U8_NEXT(p, i, length, c);
      if (c < 0) return slow();
      // Folds may be longer than their bytes: keep room for the rest of the
      // text byte for byte, and sixteen spare.
      const std::size_t room = out + 16 + static_cast<std::size_t>(length - i);
      if (room > narrow_.size()) narrow_.resize(room + 64);
      if (const Recent* recent = recent_.empty() ? nullptr : &recent_[static_cast<char32_t>(c) % kRecentSize];
          recent && recent->cp == static_cast<char32_t>(c) && recent->narrowLength != 0xFF) {
        std::memcpy(narrow_.data() + out, recent->narrow, sizeof recent->narrow);
        out += recent->narrowLength;
        continue;
      }
      const Folded* folded = lookUp(c);
      if (folded == nullptr) return slow();
      const std::size_t n = folded->narrow.size();
      if (out + n + 16 > narrow_.size()) narrow_.resize(narrow_.size() * 2 + n + 16);
      std::memcpy(narrow_.data() + out, folded->narrow.data(), n);
      out += n;
    }
    return answer(std::string_view(narrow_.data(), out).find(asciiNeedle_) != std::string_view::npos);
  }
  buffer_.clear();
  buffer_.reserve(haystack.size());
  for (int32_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      buffer_.push_back(static_cast<char16_t>(asciiLower(static_cast<char>(p[i++]))));
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, length, c);
    const Folded* folded = c < 0 ? nullptr : lookUp(c);
    if (folded == nullptr) return slow();
    buffer_.append(folded->wide);
  }
  return answer(buffer_.find(needle_) != std::u16string::npos);
}

}  // namespace tembro::text
