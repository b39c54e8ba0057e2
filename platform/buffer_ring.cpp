/*
 * Passes filled buffers from a producer to a consumer under one mutex and one condition variable.
 * Three counters grow between resets, and each taken modulo the buffer count gives a slot, where
 * size, fault and error code lie beside the data. The producer repeats acquire and publish, the
 * consumer take and release.
 */
#include "platform/buffer_ring.h"

#include <new>

#include "platform/last_error.h"

namespace morvelan::platform {

BufferRing::BufferRing(std::size_t buffers, std::size_t buffer_size)
    : buffer_count_(buffers),
      buffer_size_(buffer_size),
      buffers_(new Buffer[buffers]),
      sizes_(new std::size_t[buffers]()),
      faults_(new Fault[buffers]()),
      error_codes_(new long[buffers]()) {}

void BufferRing::AlignedFree::operator()(std::uint8_t* buffer) const {
  ::operator delete[](buffer, std::align_val_t(kAlignment));
}

std::uint8_t* BufferRing::buffer(std::size_t index) {
  Buffer& slot = buffers_[index % buffer_count_];
  if (!slot) {
    slot.reset(
        static_cast<std::uint8_t*>(::operator new[](buffer_size_, std::align_val_t(kAlignment))));
  }
  return slot.get();
}

std::uint8_t* BufferRing::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A buffer taken but not released still counts as in use: with 2 buffers, 2 published and 0
  // released, the producer waits.
  changed_.wait(lock, [this] { return stopped_ || published_ - released_ < buffer_count_; });
  if (stopped_) return nullptr;
  // The count moves on only in publish, so a second acquire before it returns the same buffer.
  return buffer(published_);
}

void BufferRing::publish(std::size_t size, Fault fault) {
  // Read before locking, so that no call in between can change this thread's code.
  const long code = fault == Fault::none ? 0 : last_error_code();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[published_ % buffer_count_] = size;
    faults_[published_ % buffer_count_] = fault;
    error_codes_[published_ % buffer_count_] = code;
    ++published_;
  }
  changed_.notify_all();
}

bool BufferRing::take(const std::uint8_t*& data, std::size_t& size, Fault& fault) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || taken_ < published_; });
  // Buffers published but not yet taken are dropped by a stop.
  if (stopped_) return false;
  const std::size_t index = taken_++ % buffer_count_;
  data = buffers_[index].get();
  size = sizes_[index];
  fault = faults_[index];
  if (fault != Fault::none) set_last_error_code(error_codes_[index]);
  return true;
}

void BufferRing::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
  }
  changed_.notify_all();
}

void BufferRing::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

void BufferRing::wait_drained() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || released_ == published_; });
}

void BufferRing::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The buffers stay allocated. Neither side may hold one here, since the slots are counted from 0
  // again.
  published_ = taken_ = released_ = 0;
  stopped_ = false;
  fault_ = Fault::none;
  error_code_ = 0;
}

void BufferRing::set_fault(Fault fault) {
  const long code = fault == Fault::none ? 0 : last_error_code();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first fault stays until the reset; later ones are ignored.
    if (fault_ == Fault::none) {
      fault_ = fault;
      error_code_ = code;
    }
  }
  changed_.notify_all();
}

Fault BufferRing::fault() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault_ != Fault::none) set_last_error_code(error_code_);
  return fault_;
}

}  // namespace morvelan::platform
