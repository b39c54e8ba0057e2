// The machines' disk images and tapes for the tests of the disk library, and faces built
// in memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cassette/block_format.h"
#include "disk/disk_layout.h"

namespace morvelan::disk::test_images {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(MORVELAN_DISK_FIXTURES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The bytes at a sector of a face, by the layout's arithmetic written out again here.
inline Bytes sector_bytes(const Bytes& face, unsigned track, unsigned sector, std::size_t size) {
  const std::size_t at = (track * 16u + sector - 1) * 256u;
  return Bytes(face.begin() + static_cast<std::ptrdiff_t>(at),
               face.begin() + static_cast<std::ptrdiff_t>(at + size));
}

inline cassette::HeaderRecord header(const char* name, const char* extension, std::uint8_t kind,
                                     std::uint8_t mode) {
  return cassette::HeaderRecord::make(name, extension, kind, mode);
}

}  // namespace morvelan::disk::test_images
