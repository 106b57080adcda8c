// Large buffers: every byte asked for is there, on both sides of each
// rounding rule, and the block goes back whole.
#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tembro {
namespace {

template <typename Allocator>
void writeEveryByte(std::size_t bytes) {
  SCOPED_TRACE(bytes);
  Allocator allocator;
  char* block = allocator.allocate(bytes);
  std::memset(block, 0xA5, bytes);  // a block cut short faults here
  EXPECT_EQ(static_cast<unsigned char>(block[bytes - 1]), 0xA5);
  allocator.deallocate(block, bytes);
}

TEST(LargeBuffer, EveryByteAskedForIsWritable) {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  for (std::size_t bytes : {large_buffer::kWholeThreshold - 1, large_buffer::kWholeThreshold,
                            large_buffer::kThreshold - 1, large_buffer::kThreshold, MiB, 4 * MiB / 3 - 1,
                            4 * MiB / 3 + 1, 2 * MiB - 1, 2 * MiB, 2 * MiB + 1, 5 * MiB + 123}) {
    writeEveryByte<LargeAllocator<char>>(bytes);
    writeEveryByte<LargeAllocator<char, large_buffer::Fit::whole>>(bytes);
    writeEveryByte<LargeAllocator<char, large_buffer::Fit::populated>>(bytes);
  }
  for (std::size_t bytes : {large_buffer::kPopulatedThreshold - 1, large_buffer::kPopulatedThreshold,
                            large_buffer::kPopulatedThreshold + 1, std::size_t{64434}}) {
    writeEveryByte<LargeAllocator<char, large_buffer::Fit::populated>>(bytes);
  }
}

TEST(LargeBuffer, ContainersGrowAndCopyAcrossTheThreshold) {
  LargeVector<std::uint64_t> numbers;
  for (std::uint64_t i = 0; i < 300'000; ++i) numbers.push_back(i * 7);  // 2.4 MB, through every size
  LargeVector<std::uint64_t> copy = numbers;
  ASSERT_EQ(copy.size(), 300'000u);
  EXPECT_EQ(copy[299'999], 299'999u * 7);
  LargeString text(3 << 20, 'x');
  text += "end";
  EXPECT_EQ(text.substr(text.size() - 4), "xend");
}

}  // namespace
}  // namespace tembro
