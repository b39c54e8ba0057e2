// Test help: the files of a .k7 image and the fixtures on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cassette/machine.h"

namespace morvelan::basic::testing {

struct TapeFile {
  std::array<std::uint8_t, 14> record;  // name (8), extension (3), type, mode, mode
  std::vector<std::uint8_t> payload;    // the data blocks' payloads joined
  bool tokenized() const { return record[12] == 0x00; }
};

struct Tape {
  cassette::Family family;
  std::vector<TapeFile> files;
};

// The files of an image, each header block to its end block (MO or TO framing, told by the
// first leader byte). Checksums are not checked: the fixtures are the machines' own.
Tape read_tape(const std::vector<std::uint8_t>& image);

// A file of basic/fixtures, whole.
std::vector<std::uint8_t> fixture(const std::string& name);

}  // namespace morvelan::basic::testing
