// Reading cassette images back: blocks from bytes, checksums checked, files from blocks.
//
// The reader takes any tape, of either family, written by this program or by the machines:
// every file type and mode, and fillers of any length between blocks. Leader bytes of
// either family (0x01, 0xFF) pass silently; any other byte before the next sync mark is
// reported as garbage and skipped, and the blocks after it are read as usual. It goes
// through the tape once, front to back, a chunk at a time, and tells a visitor what it finds
// as it goes, so that a file's content is never held in memory.
//
// Offsets count bytes from the start of the tape. A block's offset is that of its sync
// mark (the 0x3C of a MO block, the 0x01 of a TO block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cassette/block_format.h"
#include "cassette/byte_stream.h"
#include "cassette/machine.h"

namespace morvelan::cassette {

// A file found on the tape: its header block has just been read.
struct TapeFile {
  HeaderRecord header;   // name, extension, type and mode as the tape holds them
  Family family;         // the framing of its header block
  std::uint64_t offset;  // of its header block
};

// How a file ended.
struct TapeFileEnd {
  std::uint64_t size = 0;         // the bytes of its data blocks
  std::uint64_t data_blocks = 0;  // how many data blocks it had
  bool complete = false;          // ended by its end block
  bool sound = false;             // complete, and no block of it had a wrong checksum
};

enum class TapeFaultKind {
  bad_checksum,        // a block whose checksum is not that of its bytes
  cut_short,           // the tape ends inside a block
  garbage,             // bytes between blocks that are neither leader nor block
  bad_header,          // a header block too short to hold a header record
  block_outside_file,  // a data or end block with no header before it
  header_in_file,      // a header block while a file is open: that file has no end block
  no_end_block,        // the tape ends while a file is open
  mixed_families,      // the first block in the other family's framing than the tape's
};

struct TapeFault {
  TapeFaultKind kind;
  std::uint64_t offset;               // of the block, of the first garbage byte, or the tape's end
  std::uint64_t size = 0;             // garbage: how many bytes, to the last one
  BlockKind block = BlockKind::data;  // bad_checksum, block_outside_file: the block's kind
  std::uint64_t data_block = 0;       // bad_checksum of a data block in a file: which, from 1
};

// What the reader tells, in the tape's order. For one file: on_file_start, then on_data
// once per data block, then on_file_end. A fault about a block comes before what the block
// gives; the data of a block with a wrong checksum are still given (the file is then not
// sound), as what the tape holds.
class TapeVisitor {
 public:
  virtual ~TapeVisitor() = default;
  virtual void on_file_start(const TapeFile& /*file*/) {}
  virtual void on_data(const std::uint8_t* /*payload*/, std::size_t /*size*/) {}
  virtual void on_file_end(const TapeFileEnd& /*end*/) {}
  virtual void on_fault(const TapeFault& /*fault*/) {}
  // False: on_data is never called, the visitor needing only what on_file_end says (asked
  // once, before the first event).
  virtual bool wants_data() const { return true; }
};

struct TapeSummary {
  bool read_ok = true;           // false: a read of the source failed and reading stopped
  std::uint64_t size = 0;        // bytes read
  std::uint64_t files = 0;       // header blocks that opened a file
  std::uint64_t faults = 0;      // faults reported
  std::optional<Family> family;  // that of the tape's first block; none without a block
  bool mixed = false;            // blocks of both families
};

// Reads the whole source, telling `visitor` what it finds. Memory is a few fixed buffers.
TapeSummary read_tape(ByteSource& source, TapeVisitor& visitor);

}  // namespace morvelan::cassette
