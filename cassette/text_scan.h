// The scans that the encoder and the listing checker make over every byte of a text, kept
// apart so that the plain loop and the wide one can be checked against each other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelan::cassette {

// The ways through a text, plainest first: byte by byte, sixteen bytes at a time (SSE2).
// Every kernel gives the same result; the fastest that the processor has is used.
enum class ScanKernel { bytes, sse2 };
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

// The number of bytes at the start of `text` before the first CR, LF, quote or TAB (all of
// them when there is none): the bytes of a listing's line that need no look.
std::size_t plain_line_bytes(const std::uint8_t* text, std::size_t size);
std::size_t plain_line_bytes(const std::uint8_t* text, std::size_t size, ScanKernel kernel);

}  // namespace morvelan::cassette
