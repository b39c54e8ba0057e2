// The buffers of an image being written, and the thread that writes them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "platform/buffer_ring.h"
#include "platform/failure.h"

namespace morvelan::platform {

// The caller fills one buffer while a writer thread writes out the full ones, oldest
// first. The thread starts only when an image outgrows one buffer, so a small image costs
// one write and no thread. A write that fails is reported by a later call.
class WriteBehind {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  // How the bytes reach the file: `write` writes all of them to an open file, and
  // `start_thread` starts the thread that calls it (on POSIX one that takes no signals),
  // throwing std::system_error when there is none to be had.
  struct Writer {
    std::function<Fault(std::intptr_t handle, const std::uint8_t* data, std::size_t size)> write;
    std::function<std::thread(std::function<void()> body)> start_thread;
  };

  explicit WriteBehind(Writer writer) : writer_(std::move(writer)) {}
  ~WriteBehind() { halt(); }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Starts an image written to `handle`.
  void start(std::intptr_t handle);
  // A place with room for `size` bytes (at most kBufferSize) and taking them.
  [[nodiscard]] Fault reserve(std::size_t size, std::uint8_t*& place);
  void advance(std::size_t used) { used_ += used; }
  [[nodiscard]] Fault write(const std::uint8_t* data, std::size_t size);
  // Writes out everything and stops the thread.
  [[nodiscard]] Fault drain();
  // Stops the thread without writing what is left.
  void halt();

 private:
  // Hands the current buffer over and moves on to the next free one.
  [[nodiscard]] Fault submit();
  void write_out();

  Writer writer_;
  BufferRing ring_{4, kBufferSize};
  std::uint8_t* current_ = nullptr;  // the buffer being filled
  std::size_t used_ = 0;             // bytes in it
  std::intptr_t handle_ = -1;
  std::thread thread_;
};

}  // namespace morvelan::platform
