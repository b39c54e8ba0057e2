/*
 * Gathers small writes in a buffer and passes full buffers through a ring to a second thread,
 * which writes them to the handle while the caller goes on. The caller fills current_ up to used_;
 * submit() publishes it and acquires the next. A failed write is kept in the ring and reaches the
 * caller from a later submit() or drain(). start() sets up the buffer and must come before any
 * write.
 */
#include "platform/write_behind.h"

#include <cstring>
#include <system_error>

namespace morvelan::platform {

void WriteBehind::start(std::intptr_t handle) {
  halt();
  handle_ = handle;
  ring_.reset();
  current_ = ring_.acquire();
  used_ = 0;
}

// The size must not exceed kBufferSize: after submit() the room is not checked again. used_ stays
// as it is, so the reserved bytes do not count yet.
Fault WriteBehind::reserve(std::size_t size, std::uint8_t*& place) {
  if (size > kBufferSize - used_) {
    if (const Fault fault = submit(); fault != Fault::none) return fault;
  }
  place = current_ + used_;
  return Fault::none;
}

Fault WriteBehind::write(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::size_t room = kBufferSize - used_;
    if (room == 0) {
      if (const Fault fault = submit(); fault != Fault::none) return fault;
      continue;
    }
    const std::size_t take = size < room ? size : room;
    std::memcpy(current_ + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
  }
  return Fault::none;
}

void WriteBehind::write_out() {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  Fault ignored = Fault::none;
  while (ring_.take(data, size, ignored)) {
    // After a failed write nothing more is written; the buffers still come back.
    if (ring_.fault() == Fault::none) ring_.set_fault(writer_.write(handle_, data, size));
    ring_.release();
  }
}

Fault WriteBehind::submit() {
  if (used_ == 0) return Fault::none;
  if (!thread_.joinable()) {
    try {
      thread_ = writer_.start_thread([this] { write_out(); });
    } catch (const std::system_error&) {
      // No thread to be had: this buffer is written here and now.
      const Fault fault = writer_.write(handle_, current_, used_);
      // Nothing was published, so current_ is simply filled again from its start.
      used_ = 0;
      return fault;
    }
  }
  ring_.publish(used_);
  used_ = 0;
  current_ = ring_.acquire();
  // This may report an earlier buffer's failure, as the one just published may still be waiting.
  return ring_.fault();
}

Fault WriteBehind::drain() {
  if (!thread_.joinable()) {
    const Fault fault = used_ == 0 ? Fault::none : writer_.write(handle_, current_, used_);
    used_ = 0;
    return fault;
  }
  if (used_ != 0) ring_.publish(used_);
  used_ = 0;
  ring_.wait_drained();
  const Fault fault = ring_.fault();
  halt();
  return fault;
}

void WriteBehind::halt() {
  // Bytes not yet submitted are dropped; drain() publishes them first.
  used_ = 0;
  if (!thread_.joinable()) return;
  // Must precede join(): the thread leaves write_out() only when take() returns false.
  ring_.stop();
  thread_.join();
}

}  // namespace morvelan::platform
