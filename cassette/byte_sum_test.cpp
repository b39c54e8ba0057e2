#include "cassette/byte_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace morvelan::cassette {
namespace {

// Every length and every start within a buffer, so that each width of the sum meets each
// alignment and each tail; on random bytes, all 0xFF (the largest lane sums) and all zero.
TEST(ByteSum, GivesThePlainSumAtEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> random_bytes(700);
  for (auto& byte : random_bytes) byte = static_cast<std::uint8_t>(random());
  const std::vector<std::vector<std::uint8_t>> inputs = {
      random_bytes, std::vector<std::uint8_t>(700, 0xFF), std::vector<std::uint8_t>(700, 0)};
  for (const auto& bytes : inputs) {
    for (std::size_t start = 0; start < 40; ++start) {
      for (std::size_t size = 0; start + size <= bytes.size(); ++size) {
        const std::uint32_t sum = plain_byte_sum(bytes.data() + start, size);
        ASSERT_EQ(byte_sum(bytes.data() + start, size), sum)
            << "start " << start << ", size " << size;
        // Copied and summed in one pass, nothing written past the bytes.
        std::vector<std::uint8_t> to(size + 40, 0xAA);
        ASSERT_EQ(fastest_byte_copy_sum()(bytes.data() + start, size, to.data()), sum)
            << "start " << start << ", size " << size;
        ASSERT_TRUE(std::equal(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(size),
                               bytes.begin() + static_cast<std::ptrdiff_t>(start)));
        ASSERT_EQ(std::count(to.begin() + static_cast<std::ptrdiff_t>(size), to.end(), 0xAA), 40);
      }
    }
  }
}

TEST(ByteSum, KnownSums) {
  const std::vector<std::uint8_t> bytes(100000, 0xFF);
  EXPECT_EQ(plain_byte_sum(bytes.data(), bytes.size()), 100000u * 255u);
  EXPECT_EQ(byte_sum(bytes.data(), bytes.size()), 100000u * 255u);
  const std::uint8_t three[] = {1, 2, 250};
  EXPECT_EQ(byte_sum(three, 3), 253u);
}

}  // namespace
}  // namespace morvelan::cassette
