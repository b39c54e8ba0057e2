#include "platform/write_behind.h"

#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace morvelan::platform {
namespace {

constexpr std::intptr_t kHandle = 7;
// The system's error code a failed write leaves.
constexpr long kFailedWriteCode = 28;

// A file that takes its bytes slowly, or refuses them from some write on.
class FakeFile {
 public:
  explicit FakeFile(int fail_from_write = -1, bool slow = false, bool threads = true)
      : fail_from_write_(fail_from_write), slow_(slow), threads_(threads) {}

  WriteBehind::Writer writer() {
    return {[this](std::intptr_t handle, const std::uint8_t* data, std::size_t size) {
              return write(handle, data, size);
            },
            [this](std::function<void()> body) {
              ++threads_started_;
              if (!threads_)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
              return std::thread(std::move(body));
            }};
  }

  std::string bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  int writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  int threads_started() const { return threads_started_; }

 private:
  Fault write(std::intptr_t handle, const std::uint8_t* data, std::size_t size) {
    if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle != kHandle) return Fault::path_file_access_error;
    if (fail_from_write_ >= 0 && writes_ >= fail_from_write_) {
      ++writes_;
      // As a system call that failed would leave it, on whatever thread writes.
      set_last_error_code(kFailedWriteCode);
      return Fault::disk_full;
    }
    ++writes_;
    bytes_.append(reinterpret_cast<const char*>(data), size);
    return Fault::none;
  }

  const int fail_from_write_;
  const bool slow_;
  const bool threads_;
  int threads_started_ = 0;
  std::mutex mutex_;
  std::string bytes_;
  int writes_ = 0;
};

// Bytes that show any buffer lost, repeated or out of place.
std::string numbered_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

Fault write_string(WriteBehind& writer, const std::string& bytes) {
  return writer.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(WriteBehind, SmallImageIsOneWriteWithoutAThread) {
  FakeFile file;
  WriteBehind writer(file.writer());
  writer.start(kHandle);
  ASSERT_EQ(write_string(writer, "small image"), Fault::none);
  std::uint8_t* place = nullptr;
  ASSERT_EQ(writer.reserve(4, place), Fault::none);
  std::copy_n("+tag", 4, place);
  writer.advance(4);
  ASSERT_EQ(writer.drain(), Fault::none);
  EXPECT_EQ(file.bytes(), "small image+tag");
  EXPECT_EQ(file.writes(), 1);
  EXPECT_EQ(file.threads_started(), 0);
}

TEST(WriteBehind, LargeImageReachesASlowFileWholeAndInOrder) {
  // Past the ring's four buffers, so that the caller has to wait for the slow writer.
  const std::string image = numbered_bytes(WriteBehind::kBufferSize * 9 + 1234);
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "writer thread" : "no thread to be had");
    FakeFile file(-1, true, threads);
    WriteBehind writer(file.writer());
    writer.start(kHandle);
    // In pieces that straddle the buffers' edges.
    for (std::size_t at = 0; at < image.size(); at += 100000) {
      ASSERT_EQ(write_string(writer, image.substr(at, 100000)), Fault::none);
    }
    ASSERT_EQ(writer.drain(), Fault::none);
    EXPECT_EQ(file.bytes().size(), image.size());
    EXPECT_TRUE(file.bytes() == image);
    if (threads) {
      EXPECT_EQ(file.threads_started(), 1);
    }
  }
}

TEST(WriteBehind, FailedWriteIsReportedAndNothingIsWrittenAfterIt) {
  const std::string image = numbered_bytes(WriteBehind::kBufferSize * 6);
  for (const int failing : {0, 1, 3}) {
    SCOPED_TRACE(failing);
    FakeFile file(failing, true);
    WriteBehind writer(file.writer());
    writer.start(kHandle);
    // An older fault of this thread's, whose text must not stand for the write's.
    set_last_error_code(2);
    Fault fault = write_string(writer, image);
    if (fault == Fault::none) fault = writer.drain();
    EXPECT_EQ(fault, Fault::disk_full);
    // The writer thread's system error is the one this thread reports.
    EXPECT_EQ(last_error_code(), kFailedWriteCode);
    EXPECT_EQ(file.bytes().size(), WriteBehind::kBufferSize * failing);
    EXPECT_EQ(file.writes(), failing + 1);
    writer.halt();
  }
}

TEST(WriteBehind, FailedWriteOfASmallImageIsReported) {
  FakeFile file(0);
  WriteBehind writer(file.writer());
  writer.start(kHandle);
  ASSERT_EQ(write_string(writer, "small"), Fault::none);
  EXPECT_EQ(writer.drain(), Fault::disk_full);
}

TEST(WriteBehind, HaltDropsWhatIsLeftAndTheNextImageStartsClean) {
  FakeFile file;
  WriteBehind writer(file.writer());
  writer.start(kHandle);
  ASSERT_EQ(write_string(writer, "abandoned"), Fault::none);
  writer.halt();
  writer.start(kHandle);
  ASSERT_EQ(write_string(writer, "next"), Fault::none);
  ASSERT_EQ(writer.drain(), Fault::none);
  EXPECT_EQ(file.bytes(), "next");
}

}  // namespace
}  // namespace morvelan::platform
