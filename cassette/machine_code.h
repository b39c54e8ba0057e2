// Machine code in the machines' chunked form: what SAVEM writes (to a tape's data blocks
// or a disk's file) and LOADM reads, and what many 6809 assemblers write.
//
// The form is one or more data chunks, then one end chunk, and nothing after it:
//
//   data chunk  00, length (2 bytes, big-endian), load address (2), the `length` bytes
//   end chunk   FF, 00 00, start address (2)
//
// SAVEM"M",&H6000,&H600F,&H6000 on a MO5 writes 00 00 10 60 00, the 16 bytes, FF 00 00 60 00.
// A chunk's bytes go from its load address up and may not pass 0xFFFF. A chunk of 0 bytes
// is taken as it stands: it loads nothing and has no part in the file's addresses; a file
// must hold at least one byte over all its chunks. Chunks may overlap or come in any order
// of addresses, as a loader just writes each one where it says.
//
// Everything here works on bytes in memory or as they come, in pieces, with a few fixed
// buffers: the reader keeps a chunk's 5 leading bytes at most, the builder 64 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cassette/byte_stream.h"

namespace morvelan::cassette {

// The bytes of a chunk's head (kind, 2 of length, 2 of address), of an end chunk too.
constexpr std::size_t kChunkHeadSize = 5;
// The most bytes that a chunk holds (its length is 16 bits).
constexpr std::size_t kMaxChunkLength = 0xFFFF;
// The most bytes that can be loaded: 0x0000 to 0xFFFF.
constexpr std::size_t kAddressSpace = 0x10000;

enum class MachineCodeFault {
  none,
  no_bytes,         // no data chunk before the end chunk, or only chunks of 0 bytes, or
                    // an empty file
  bad_chunk_kind,   // a chunk starting with a byte other than 00 (data) or FF (end)
  head_cut_short,   // the file ends inside a chunk's 5 leading bytes
  length_past_end,  // a chunk's length runs past the end of the file
  passes_ffff,      // a chunk whose bytes would go past address 0xFFFF
  bad_end_chunk,    // an end chunk whose two bytes after FF are not 00 00
  no_end_chunk,     // the file ends after a whole data chunk
  bytes_after_end,  // bytes after the end chunk
};

// What a file of machine code loads: addresses of its bytes and where it starts.
struct MachineCodeSummary {
  std::uint16_t low = 0;     // the lowest address of a byte, over all chunks
  std::uint16_t high = 0;    // the highest
  std::uint16_t start = 0;   // the end chunk's start address
  std::uint64_t chunks = 0;  // data chunks, those of 0 bytes included
  std::uint64_t bytes = 0;   // the bytes of all data chunks
};

// The outcome of reading a file as machine code. When it is not in the form, the first
// fault and where it is.
struct MachineCodeCheck {
  MachineCodeFault fault = MachineCodeFault::none;
  // The offset (from the file's first byte) of the chunk at fault; for bytes_after_end,
  // of the first byte after the end chunk; for no_bytes and no_end_chunk, of the file's
  // end or of the end chunk.
  std::uint64_t offset = 0;
  std::uint64_t chunk = 0;      // which chunk is at fault, from 1, the end chunk included;
                                // for no_end_chunk, how many chunks the file holds
  std::uint16_t address = 0;    // length_past_end, passes_ffff: the chunk's load address
  std::uint16_t length = 0;     // length_past_end, passes_ffff: the chunk's length
  std::uint64_t present = 0;    // length_past_end: the chunk's bytes in the file;
                                // bytes_after_end: how many bytes follow the end chunk
  std::uint8_t kind_byte = 0;   // bad_chunk_kind: the chunk's first byte
  std::uint16_t end_bytes = 0;  // bad_end_chunk: its two bytes after FF, big-endian
  MachineCodeSummary summary;   // when there is no fault

  explicit operator bool() const { return fault == MachineCodeFault::none; }
};

// Takes the bytes of each data chunk as the reader meets them: a chunk's bytes may come in
// several pieces, in order, each with the address of its first byte. A fault found later
// (a length past the file's end, bytes after the end chunk) makes what came worthless: the
// outcome of `finish` says.
class MachineCodeListener {
 public:
  virtual ~MachineCodeListener() = default;
  virtual void chunk_bytes(std::uint16_t address, const std::uint8_t* data, std::size_t size) = 0;
};

// Reads a file as machine code from its bytes, given in pieces of any size, and tells
// whether it is the chunked form. After the first fault the rest of the bytes are ignored,
// except those after the end chunk, which are counted.
class MachineCodeReader {
 public:
  explicit MachineCodeReader(MachineCodeListener* listener = nullptr) : listener_(listener) {}

  void add(const std::uint8_t* data, std::size_t size);
  // After the file's last byte.
  MachineCodeCheck finish();

  // A fault is certain whatever bytes follow: the caller may stop reading.
  bool failed() const {
    return check_.fault != MachineCodeFault::none ||
           (state_ == State::after_end && check_.present != 0);
  }

 private:
  enum class State { head, bytes, after_end, failed };

  void head_complete();
  void fail(MachineCodeFault fault);

  MachineCodeListener* listener_;
  State state_ = State::head;
  std::uint8_t head_[kChunkHeadSize] = {};
  std::size_t head_filled_ = 0;
  std::uint64_t offset_ = 0;        // bytes read so far
  std::uint64_t chunk_offset_ = 0;  // of the chunk being read
  std::uint16_t address_ = 0;       // of the next byte of the data chunk being read
  std::size_t remaining_ = 0;       // bytes of the data chunk still to come
  bool has_bytes_ = false;
  MachineCodeCheck check_;
};

// A whole file in memory.
MachineCodeCheck check_machine_code(const std::uint8_t* data, std::size_t size,
                                    MachineCodeListener* listener = nullptr);

// The addresses as the listing shows them, 15 characters: "6000-600F @6000" (the lowest
// and highest address, then the start), upper-case hexadecimal.
std::string address_summary(const MachineCodeSummary& summary);
constexpr std::size_t kAddressSummaryWidth = 15;

// --- Making the chunked form of a bare binary ---

enum class MachineCodeBuildFault {
  none,
  no_bytes,     // the binary is empty
  passes_ffff,  // its bytes from the load address would go past 0xFFFF
  refused,      // the sink refused the bytes (it keeps the reason)
};

// The size of the chunked form of a bare binary of `size` bytes (1 to 64 KiB): its chunks
// of at most 0xFFFF bytes each, their heads and the end chunk.
std::size_t machine_code_size(std::size_t size);

// Writes a bare binary as the chunked form: the bytes from `load` up, in as few chunks as
// their 16-bit length allows, then the end chunk with `start`.
[[nodiscard]] MachineCodeBuildFault write_machine_code(const std::uint8_t* data, std::size_t size,
                                                       std::uint16_t load, std::uint16_t start,
                                                       ByteSink& output);

// The same for a binary that comes in pieces (read from a stream): keeps its bytes, at most
// what fits from the load address to 0xFFFF, and writes them at `finish`.
class MachineCodeBuilder {
 public:
  MachineCodeBuilder(std::uint16_t load, std::uint16_t start);
  MachineCodeBuilder(const MachineCodeBuilder&) = delete;
  MachineCodeBuilder& operator=(const MachineCodeBuilder&) = delete;

  // False (passes_ffff) when the bytes so far would go past 0xFFFF; nothing is kept then.
  [[nodiscard]] bool add(const std::uint8_t* data, std::size_t size);
  [[nodiscard]] MachineCodeBuildFault finish(ByteSink& output);
  std::size_t size() const { return size_; }

 private:
  std::uint16_t load_;
  std::uint16_t start_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  bool passed_ = false;
};

// --- Addresses written on the command line (--load, --exec) ---

enum class AddressFault {
  none,
  empty,          // no digit (nothing, or a prefix alone)
  bad_character,  // a character that is not a hexadecimal digit after the prefix
  out_of_range,   // above FFFF
};

// An address as the machines write them, in hexadecimal: "6000", "0x6000", "$6000",
// "&H6000", prefixes and digits of either case; no decimal, no sign, no blank.
[[nodiscard]] AddressFault parse_address(std::string_view text, std::uint16_t& address);

}  // namespace morvelan::cassette
