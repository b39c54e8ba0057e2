#include "platform/buffer_ring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace morvelan::platform {
namespace {

// A buffer handed over and taken is still being written out until it is released: the
// producer must wait for it rather than fill it again. The wait ends only through stop(),
// so the outcome does not depend on how long the other thread takes.
TEST(BufferRing, NeverHandsOutABufferStillBeingWritten) {
  BufferRing ring(2, 16);
  std::uint8_t* first = ring.acquire();
  ASSERT_NE(first, nullptr);
  ring.publish(16);
  std::uint8_t* second = ring.acquire();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  ring.publish(16);

  const std::uint8_t* taken = nullptr;
  std::size_t size = 0;
  Fault fault = Fault::none;
  ASSERT_TRUE(ring.take(taken, size, fault));
  EXPECT_EQ(taken, first);
  EXPECT_EQ(size, 16u);

  // Both buffers are out: one being written, one waiting to be.
  std::uint8_t* third = first;
  std::thread producer([&] { third = ring.acquire(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ring.stop();
  producer.join();
  EXPECT_EQ(third, nullptr) << "got a buffer that the consumer had not given back";
}

TEST(BufferRing, ReleasedBufferComesBackOldestFirst) {
  BufferRing ring(2, 16);
  std::uint8_t* first = ring.acquire();
  ring.publish(3, Fault::disk_full);
  std::uint8_t* second = ring.acquire();
  ring.publish(5);

  const std::uint8_t* taken = nullptr;
  std::size_t size = 0;
  Fault fault = Fault::none;
  ASSERT_TRUE(ring.take(taken, size, fault));
  EXPECT_EQ(taken, first);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(fault, Fault::disk_full);
  ring.release();
  EXPECT_EQ(ring.acquire(), first);

  ASSERT_TRUE(ring.take(taken, size, fault));
  EXPECT_EQ(taken, second);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(fault, Fault::none);
}

}  // namespace
}  // namespace morvelan::platform
