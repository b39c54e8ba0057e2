// Reading tapes for a person or a script: what each file on a TAPE is, and each fault of
// the tape in words.
//
// The listing (standard output) is a header line, then one line per file in fixed columns:
//
//   FAMILY NAME     EXT TYPE    MODE             SIZE  BLOCKS STATE  ADDRESS         FILE
//   MO     HELLO    BAS basic   text               45       3 sound  -               HELLO.BAS
//   MO     M        BIN machine binary             26       3 sound  6000-600F @6000 M.BIN
//
// FAMILY (MO or TO) is the framing of the file's header block; NAME and EXT are the
// header's 8 and 3 bytes as they stand, blanks kept, with each byte that is not printable
// ASCII shown as '?'; TYPE is basic, data, machine or the byte in hex (0x05); MODE is text
// (mode FF), tokenized or protected for a BASIC program of mode 00 (protected when its
// first byte is FE), binary for the other kinds of mode 00, or the byte in hex; SIZE the
// bytes of its data blocks; BLOCKS all its blocks, the header and end blocks included;
// STATE sound when the file has its end block and every block of it is right, else
// broken; ADDRESS, for machine code in the chunked form, the lowest and highest address
// it loads and its start, else '-'; FILE, the rest of the line, the name that --extract
// gives it. The columns start at 0, 7, 16, 20, 28, 38, 50, 58, 65 and 81. The faults go to standard
// error, one line each, "morvelan: TAPE: offset N: what", offsets counting bytes from the start of
// the tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cassette/machine_code.h"
#include "cassette/tape_reader.h"
#include "driver/diagnostics.h"
#include "driver/options.h"
#include "driver/tape_input.h"

namespace morvelan::driver {

// Follows a tape for both --list and --extract: the file being read, whether a fault fell
// inside it, and each fault put into words with the file it concerns.
class TapeWalker : public cassette::TapeVisitor {
 public:
  void on_file_start(const cassette::TapeFile& file) final;
  void on_data(const std::uint8_t* payload, std::size_t size) final;
  void on_file_end(const cassette::TapeFileEnd& end) final;
  void on_fault(const cassette::TapeFault& fault) final;

  // The tape's length: bytes from its start to its end that are no block are no tape at
  // all, said so rather than as a tape's fault.
  void set_tape_size(std::uint64_t size) { tape_size_ = size; }
  // The medium the tape comes from, which says where a place of it is (nullptr: "offset N").
  void set_input(const TapeInput* input) { input_ = input; }

  std::uint64_t files() const { return files_; }
  std::uint64_t faults() const { return faults_; }

 protected:
  virtual void file_started(const cassette::TapeFile& /*file*/) {}
  virtual void data(const std::uint8_t* /*payload*/, std::size_t /*size*/) {}
  // `sound`: complete, every block right, and no fault of the tape between its blocks (a
  // block whose sync mark is damaged shows only as bytes that are no block).
  virtual void file_ended(const cassette::TapeFile& file, const cassette::TapeFileEnd& end,
                          bool sound) = 0;
  // "offset N: what" (translated; the place as the medium says it).
  virtual void fault_found(const std::string& text) = 0;

 private:
  cassette::TapeFile file_{};
  bool in_file_ = false;
  bool fault_in_file_ = false;
  std::uint64_t files_ = 0;
  std::uint64_t faults_ = 0;
  std::uint64_t tape_size_ = UINT64_MAX;
  const TapeInput* input_ = nullptr;
};

// What the listing says of a file's payload: its first byte, and the addresses of machine
// code, read as the data come.
class PayloadSummary {
 public:
  void start(const cassette::HeaderRecord& header);
  void add(const std::uint8_t* data, std::size_t size);
  // MODE: text, tokenized, protected, binary or the mode byte in hex.
  std::string mode_word() const;
  // ADDRESS: "6000-600F @6000" for machine code in the chunked form, else "-".
  std::string address_word() const;

 private:
  cassette::HeaderRecord header_{};
  int first_ = -1;  // the payload's first byte, -1 before it
  cassette::MachineCodeReader reader_;
};

// The listing's header line and the line of one file, each ending in LF.
std::string listing_header();
// `medium`: what a disk knows of the file (its face as FAMILY, its disk blocks as BLOCKS).
std::string listing_line(const cassette::TapeFile& file, const cassette::TapeFileEnd& end,
                         bool sound, const PayloadSummary& payload,
                         const FileOnMedium* medium = nullptr);
// The same line, appended to `line`.
void append_listing_line(std::string& line, const cassette::TapeFile& file,
                         const cassette::TapeFileEnd& end, bool sound,
                         const PayloadSummary& payload, const FileOnMedium* medium = nullptr);

// --list: each TAPE's listing on standard output, its faults on standard error; status 1
// when a tape has a fault, holds no file or cannot be read.
int list_tapes(const Options& options, Diagnostics& diagnostics);

}  // namespace morvelan::driver
