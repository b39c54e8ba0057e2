// Every medium that the run reads machine files from, read as a tape.
//
// A cassette image is read as it stands; the other media (a recording, a disk image) come
// in behind the same interface as the bytes of the tape they hold, so that --list,
// --extract, the tape FILEs of -o and of a conversion, and --wav read every medium with the
// same code. What differs is said through the interface: where a place of the tape is, for
// a message, and what a medium knows of a file besides its blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cassette/byte_stream.h"
#include "cassette/tape_reader.h"
#include "driver/diagnostics.h"
#include "driver/input_kind.h"
#include "driver/options.h"
#include "platform/files.h"

namespace morvelan::driver {

// What a medium other than a tape knows of one of its files, for --list.
struct FileOnMedium {
  std::string family;        // the FAMILY column: "fd0" or "fd1", a disk's face
  std::uint64_t blocks = 0;  // the BLOCKS column: the medium's own blocks the file uses
  bool damaged = false;      // the medium holds it damaged (said when it was read)
};

class TapeInput {
 public:
  virtual ~TapeInput() = default;

  // The tape's bytes, front to back, for cassette::read_tape.
  virtual cassette::ByteSource& bytes() = 0;
  // Where the byte at `offset` of the tape stands, as a message says it: "offset N" for a
  // cassette image (translated).
  virtual std::string place(std::uint64_t offset) const;
  // The tape's length in bytes when it is known before reading (a cassette image's), else
  // UINT64_MAX: bytes from its start to its end that are no block are then no tape at all.
  virtual std::uint64_t known_size() const { return UINT64_MAX; }
  // Says, naming `name`, why reading the bytes failed (after read_tape's read_ok is false).
  virtual void report_read_fault(const std::string& name, Diagnostics& diagnostics) const = 0;
  // The file it reads, for who may read what is made of it.
  virtual const platform::InputFile& file() const = 0;
  // What the medium knows of `file` (read from its bytes) besides its blocks on the tape;
  // none for a tape, where the blocks say it all.
  virtual std::optional<FileOnMedium> file_info(const cassette::TapeFile& /*file*/) const {
    return std::nullopt;
  }
  // True when the medium knows that the damaged block the tape shows at `offset` stands for
  // sound that was lost there: a recording's.
  virtual bool sound_lost_at(std::uint64_t /*offset*/) const { return false; }
};

// The medium `name` as a tape, or nothing when it cannot be opened or is no medium of
// tapes (said through `diagnostics`, naming it). `-` is standard input.
std::unique_ptr<TapeInput> open_tape_input(const std::string& name, const Options& options,
                                           Diagnostics& diagnostics);

// A file already open, of the kind `kind` (tape, recording or disk), as a tape.
std::unique_ptr<TapeInput> tape_input_of(std::unique_ptr<platform::InputFile> file, InputKind kind,
                                         const std::string& name, const Options& options,
                                         Diagnostics& diagnostics);

}  // namespace morvelan::driver
