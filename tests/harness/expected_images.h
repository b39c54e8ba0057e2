// The cassette images that the program is expected to write, built here the plainest way
// (byte by byte, no shared code with the program) so that they are an independent oracle.
#pragma once

#include <string>

#include "harness/bytes.h"

namespace morvelan_test {

// Leader, sync mark, kind, length, payload, checksum.
Bytes k7_block(unsigned kind, const Bytes& payload);
// The 14-byte header record of a file of that base name and extension.
Bytes k7_header_record(const std::string& base, const std::string& ext);
// The content that a text file becomes (line ends turned into CR, one CR appended when the
// text ends with no line end and no 0x1A).
Bytes k7_content(const Bytes& text);
// A whole image holding `content` as it is.
Bytes k7_image(const std::string& base, const std::string& ext, const Bytes& content);
inline Bytes k7_image_of_text(const std::string& base, const std::string& ext, const Bytes& text) {
  return k7_image(base, ext, k7_content(text));
}

// The same for the TO machines: 10 x 0xFF, sync 01 3C, kind, length = payload size, payload,
// checksum = kind + length + payload (mod 256); the header payload is the record and six
// zeros, data blocks hold 255 bytes.
Bytes to_block(unsigned kind, const Bytes& payload);
Bytes to_image(const std::string& base, const std::string& ext, const Bytes& content);
inline Bytes to_image_of_text(const std::string& base, const std::string& ext, const Bytes& text) {
  return to_image(base, ext, k7_content(text));
}

}  // namespace morvelan_test
