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
#include <new>
#include <string>
#include <vector>

namespace tembro {

namespace large_buffer {
// Blocks of at least this many bytes are mapped; smaller ones come from
// operator new.
inline constexpr std::size_t kThreshold = std::size_t{512} << 10;
// A mapped block of `bytes` (at least kThreshold); throws std::bad_alloc.
void* map(std::size_t bytes);
// Releases a block from map() of the same size.
void unmap(void* block, std::size_t bytes) noexcept;
}  // namespace large_buffer

template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() noexcept = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_buffer::kThreshold) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(large_buffer::map(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_buffer::kThreshold) return ::operator delete(p);
    large_buffer::unmap(p, bytes);
  }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

using LargeString = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace tembro
