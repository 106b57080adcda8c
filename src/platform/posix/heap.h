#pragma once
#include <cstddef>

namespace tembro {

// Maps in one call the untouched pages at the top of the heap, up to
// `limit` bytes, ahead of allocations known to come (a page fault costs
// several times what mapping the same page ahead does, and far more in a
// virtual machine). Only a hint: nothing happens where it cannot be done.
void prefaultHeapTop(std::size_t limit);

}  // namespace tembro
