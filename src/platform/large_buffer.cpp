#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace tembro::large_buffer {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) & ~(unit - 1); }

// A huge page backs only a whole aligned 2 MiB range of a mapping. For a
// bounded fit the last range is made whole when that adds at most half the
// block again: memory stays within 1.5 times what was asked (an address
// book of many files of just over 1 MiB must not cost twice its size), and
// blocks of 1.33 MiB and more, where most of the faults were, get their
// huge pages.
std::size_t mappedSize(std::size_t bytes, Fit fit) {
  if (fit == Fit::populated) return roundUp(bytes, kPage);
  const std::size_t whole = roundUp(bytes, kHugePage);
  return fit == Fit::whole || whole - bytes <= bytes / 2 ? whole : roundUp(bytes, kPage);
}

// Sanitizers watch blocks from operator new only: under them every block
// comes from there, so that their checks cover these buffers too.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kMap = false;
#else
constexpr bool kMap = true;
#endif
#else
constexpr bool kMap = true;
#endif

}  // namespace

void* map(std::size_t bytes, Fit fit) {
  if (!kMap) return ::operator new(bytes);
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t size = mappedSize(bytes, fit);
  if (fit == Fit::populated) {
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
  // Mapped one huge page larger than needed, then cut to an aligned start.
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<char*>(raw);
  auto* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
  if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
  char* end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(aligned + size, static_cast<std::size_t>(end - (aligned + size)));
  ::madvise(aligned, size, MADV_HUGEPAGE);  // advice: without it the block still works
  return aligned;
}

void unmap(void* block, std::size_t bytes, Fit fit) noexcept {
  if (!kMap) return ::operator delete(block);
  ::munmap(block, mappedSize(bytes, fit));
}

}  // namespace tembro::large_buffer
