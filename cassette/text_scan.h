// The scans that the encoder and the listing checker make over every byte of a text, kept
// apart so that the plain loop and the wide one can be checked against each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvelan::cassette {

// The ways through a text, plainest first: byte by byte, sixteen bytes at a time (SSE2,
// where the compiler may use it everywhere), thirty-two at a time where the processor has
// AVX2. Every kernel gives the same result; the fastest there is, is used.
enum class ScanKernel { bytes, sse2, avx2 };
ScanKernel best_scan_kernel();

// The line ends of a run of text: each CR, and each LF not right after a CR.
struct LineEndCount {
  std::uint64_t ends = 0;
  bool after_cr = false;  // the byte before the next one is a CR
};

// Copies the longest run of ASCII (bytes below 0x80) at the start of `text` into `out` and
// returns its length. The run's line ends are added to `count`, whose `after_cr` then
// describes the run's last byte (unchanged when the run is empty).
std::size_t copy_ascii_run(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                           LineEndCount& count);
std::size_t copy_ascii_run(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                           LineEndCount& count, ScanKernel kernel);

// The bytes of a listing's line that need a look: CR and LF end it, and a TAB needs the
// quotes before it counted. The checker goes from one to the next; the bytes between them
// are never read one by one.
inline bool needs_look(std::uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == '\t';
}

// How many bytes one call of look_marks() marks at most.
constexpr std::size_t kLookBatch = 4096;

// Marks the bytes of `text` (at most kLookBatch of them) that need a look: byte i is bit
// i % 64 of `marks[i / 64]`. Every word that holds a byte of the text is written, its bits
// past the text's end clear.
void look_marks(const std::uint8_t* text, std::size_t size, std::uint64_t* marks,
                ScanKernel kernel);

// Finds the bytes that need a look, one after the other, from the marks of a batch of the
// text at a time: the next one costs a few instructions, however far it is.
class LookFinder {
 public:
  LookFinder(const std::uint8_t* text, std::size_t size, ScanKernel kernel)
      : text_(text), size_(size), kernel_(kernel) {}

  // The first byte at or after `at` (at most the text's size) that needs a look, or the
  // text's size when there is none. Cheapest when `at` does not go back.
  std::size_t next(std::size_t at) {
    const std::size_t into = at - from_;  // wraps round for an `at` before the batch
    if (into < batch_) {
      std::size_t word = into / 64;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // The 57 to 64 marks from `at` on, in one load (the rest of its word among them):
      // most lines end within them.
      std::uint64_t ahead;
      std::memcpy(&ahead, reinterpret_cast<const unsigned char*>(marks_) + into / 8, 8);
      ahead >>= into % 8;
#else
      const std::uint64_t ahead = marks_[word] >> (into % 64);
#endif
      if (ahead != 0) return at + lowest_bit(ahead);
      while (++word < words_) {
        if (marks_[word] != 0) return from_ + word * 64 + lowest_bit(marks_[word]);
      }
      return next_batch(from_ + batch_);
    }
    return next_batch(at);
  }

 private:
  static std::size_t lowest_bit(std::uint64_t marks) {
#if defined(__GNUC__)
    return static_cast<std::size_t>(__builtin_ctzll(marks));
#else
    std::size_t bit = 0;
    while ((marks & 1) == 0) {
      marks >>= 1;
      ++bit;
    }
    return bit;
#endif
  }

  // Marks batches from `at` on until one holds a byte that needs a look.
  std::size_t next_batch(std::size_t at) {
    for (;;) {
      if (at >= size_) return size_;
      from_ = at;
      batch_ = size_ - at < kLookBatch ? size_ - at : kLookBatch;
      words_ = (batch_ + 63) / 64;
      look_marks(text_ + at, batch_, marks_, kernel_);
      marks_[words_] = 0;  // past the batch, for the load from its last bytes
      for (std::size_t word = 0; word < words_; ++word) {
        if (marks_[word] != 0) return from_ + word * 64 + lowest_bit(marks_[word]);
      }
      at += batch_;
    }
  }

  const std::uint8_t* text_;
  std::size_t size_;
  ScanKernel kernel_;
  std::size_t from_ = 0;   // the batch marked: its first byte
  std::size_t batch_ = 0;  // its size (none marked yet)
  std::size_t words_ = 0;
  std::uint64_t marks_[kLookBatch / 64 + 1];
};

}  // namespace morvelan::cassette
