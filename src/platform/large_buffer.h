#pragma once
// Memory for the few buffers that can grow to megabytes (a large card
// file's text, the answer written for it). Each such block is mapped on its
// own, aligned to 2 MiB and advised for transparent huge pages: on virtual
// machines that shadow page tables, every first touch of a 4 KiB page is a
// trap costing microseconds, and a megabyte answer touched page by page
// cost more than reading its file. Where huge pages are off, the advice is
// ignored and the block is an ordinary mapping, as malloc makes for large
// blocks anyway.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace tembro {

namespace large_buffer {
// How far a mapped block is rounded up to whole huge pages.
enum class Fit {
  // Only where that adds at most half the block: for what is kept, of
  // which there can be many (the text of every card file of a store).
  bounded,
  // Always: for the few blocks that live one at a time (an answer, the
  // index of one card). A fresh huge page costs about what 15 small pages
  // cost here (each first touch of one is a trap), so a whole one pays
  // from a few dozen pages on, whatever memory it leaves unused.
  whole,
  // Tens of kilobytes that a fresh process fills at once (a keymap read
  // whole): small pages, all made present by the one call that maps them
  // rather than by a trap each; cheaper here than growing the heap for it.
  populated,
};
// Blocks of at least this many bytes are mapped; smaller ones come from
// operator new.
inline constexpr std::size_t kThreshold = std::size_t{512} << 10;
inline constexpr std::size_t kWholeThreshold = std::size_t{128} << 10;
inline constexpr std::size_t kPopulatedThreshold = std::size_t{16} << 10;
constexpr std::size_t threshold(Fit fit) {
  return fit == Fit::whole ? kWholeThreshold : fit == Fit::populated ? kPopulatedThreshold : kThreshold;
}
// A mapped block of `bytes` (at least threshold(fit)); throws std::bad_alloc.
void* map(std::size_t bytes, Fit fit);
// Releases a block from map() of the same size and fit.
void unmap(void* block, std::size_t bytes, Fit fit) noexcept;
}  // namespace large_buffer

template <typename T, large_buffer::Fit kFit = large_buffer::Fit::bounded>
struct LargeAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = LargeAllocator<U, kFit>;
  };
  LargeAllocator() noexcept = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U, kFit>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_buffer::threshold(kFit)) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(large_buffer::map(bytes, kFit));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_buffer::threshold(kFit)) return ::operator delete(p);
    large_buffer::unmap(p, bytes, kFit);
  }
  template <typename U>
  bool operator==(const LargeAllocator<U, kFit>&) const noexcept {
    return true;
  }
};

// An answer's text: one at a time, so rounded up whole.
using LargeString = std::basic_string<char, std::char_traits<char>, LargeAllocator<char, large_buffer::Fit::whole>>;
// Text and lists that are kept, many at a time.
using KeptString = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;
// A list that lives one at a time, only while one result is being made.
template <typename T>
using ScratchVector = std::vector<T, LargeAllocator<T, large_buffer::Fit::whole>>;

}  // namespace tembro
