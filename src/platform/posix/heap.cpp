#include "platform/posix/heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tembro {

void prefaultHeapTop(std::size_t limit) {
#ifdef MADV_POPULATE_WRITE
  // A small block comes from the heap's free top or from below it; the
  // pages from there to the break are what the next blocks will use.
  void* probe = std::malloc(1);
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // An allocator that does not use the break (the sanitizers') has its
  // blocks elsewhere: nothing to do then.
  if (probe == nullptr || at >= end) return;
  const std::uintptr_t begin = at & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(begin), std::min<std::uintptr_t>(end - begin, limit), MADV_POPULATE_WRITE);
#else
  (void)limit;
#endif
}

}  // namespace tembro
