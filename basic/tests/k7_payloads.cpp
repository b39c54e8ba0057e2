/*
 * Turns a tape image into the files it holds and loads fixtures from disk. The reader slides byte
 * by byte to each block's two sync bytes, then jumps over the block. A header starts a file, data
 * blocks add to it, and the end block stores it, so a file without an end block is dropped.
 */
#include "k7_payloads.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace morvelan::basic::testing {

Tape read_tape(const std::vector<std::uint8_t>& image) {
  Tape tape{image.empty() || image[0] == 0x01 ? cassette::Family::mo : cassette::Family::to, {}};
  const bool mo = tape.family == cassette::Family::mo;
  const std::uint8_t sync[2] = {static_cast<std::uint8_t>(mo ? 0x3C : 0x01),
                                static_cast<std::uint8_t>(mo ? 0x5A : 0x3C)};
  TapeFile file{};
  std::size_t i = 0;
  while (i + 4 <= image.size()) {
    if (image[i] != sync[0] || image[i + 1] != sync[1]) {
      ++i;
      continue;
    }
    const std::uint8_t kind = image[i + 2];
    // An MO length byte also counts itself and the checksum, modulo 256: 0x10 gives 14 payload
    // bytes and 0x00 gives 254. A TO length byte is the payload size as it stands.
    const std::size_t size = mo ? (image[i + 3] + 256 - 2) % 256 : image[i + 3];
    const std::size_t start = i + 4;
    if (start + size > image.size()) throw std::runtime_error("block cut short");
    if (kind == 0x00) {
      file = TapeFile{};
      std::copy(image.begin() + static_cast<std::ptrdiff_t>(start),
                image.begin() + static_cast<std::ptrdiff_t>(start + 14), file.record.begin());
    } else if (kind == 0x01) {
      file.payload.insert(file.payload.end(), image.begin() + static_cast<std::ptrdiff_t>(start),
                          image.begin() + static_cast<std::ptrdiff_t>(start + size));
    } else if (kind == 0xFF) {
      tape.files.push_back(file);
    }
    i = start + size + 1;  // the checksum
  }
  return tape;
}

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(MORVELAN_BASIC_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace morvelan::basic::testing
