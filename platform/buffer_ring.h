// A ring of buffers handed from one thread to another, oldest first: the file reader and
// the image writer overlap the disk's work with the conversion through one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/failure.h"

namespace morvelan::platform {

class BufferRing {
 public:
  BufferRing(std::size_t buffers, std::size_t buffer_size);

  std::size_t buffer_size() const { return buffer_size_; }

  // The producer's side. `acquire` waits for a free buffer; nullptr once stopped.
  std::uint8_t* acquire();
  // Hands the acquired buffer over with its first `size` bytes and, from the reader, the
  // outcome of filling it. A fault goes over with this thread's system error code, which
  // `take` gives the taking thread; the same holds for `set_fault` and `fault`.
  void publish(std::size_t size, Fault fault = Fault::none);

  // The consumer's side. `take` waits for the oldest full buffer; false once stopped.
  bool take(const std::uint8_t*& data, std::size_t& size, Fault& fault);
  // Gives the taken buffer back.
  void release();

  // Wakes both sides for good: every wait returns at once from now on.
  void stop();
  // Waits until the consumer has given back every buffer handed over.
  void wait_drained();
  // Empties the ring for another round.
  void reset();

  // A fault the consumer met (a failed write), reported to the producer.
  void set_fault(Fault fault);
  Fault fault();

 private:
  std::uint8_t* buffer(std::size_t index);

  // On a page boundary: the system copies a read or a write several times slower from a
  // buffer that starts elsewhere within a page (measured on x86-64 Linux).
  static constexpr std::size_t kAlignment = 4096;
  struct AlignedFree {
    void operator()(std::uint8_t* buffer) const;
  };
  using Buffer = std::unique_ptr<std::uint8_t[], AlignedFree>;

  const std::size_t buffer_count_;
  const std::size_t buffer_size_;
  std::unique_ptr<Buffer[]> buffers_;  // allocated on first use
  std::unique_ptr<std::size_t[]> sizes_;
  std::unique_ptr<Fault[]> faults_;
  std::unique_ptr<long[]> error_codes_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Counts since the last reset: buffers handed over, taken and given back.
  std::size_t published_ = 0;
  std::size_t taken_ = 0;
  std::size_t released_ = 0;
  bool stopped_ = false;
  Fault fault_ = Fault::none;
  long error_code_ = 0;
};

}  // namespace morvelan::platform
