/*
 * Builds the expected cassette images for the two families. Text is first normalised by
 * k7_content; the image functions then cut content into data blocks between a header block and an
 * empty end block. Both families share the header record but differ in framing, length byte and
 * checksum.
 */
#include "harness/expected_images.h"

namespace morvelan_test {

Bytes k7_block(unsigned kind, const Bytes& payload) {
  Bytes block(16, '\x01');
  block += '\x3C';
  block += '\x5A';
  block += static_cast<char>(kind);
  // The length is the payload plus 2, modulo 256: a full block of 254 bytes stores 0, an empty one
  // 2.
  block += static_cast<char>((payload.size() + 2) & 0xFF);
  block += payload;
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<unsigned char>(c);
  // Payload and checksum add up to 0 modulo 256. The outer mask turns 256 into 0 when the payload
  // sum is already 0.
  block += static_cast<char>((256 - (sum & 0xFF)) & 0xFF);
  return block;
}

Bytes k7_header_record(const std::string& base, const std::string& ext) {
  const auto field = [](const std::string& text, std::size_t width) {
    Bytes out;
    for (std::size_t i = 0; i < width; ++i) {
      char c = i < text.size() ? text[i] : ' ';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out += c;
    }
    return out;
  };
  // The explicit length keeps the leading zero byte, which would otherwise end the string.
  return field(base, 8) + field(ext, 3) + Bytes("\x00\xFF\xFF", 3);
}

Bytes k7_content(const Bytes& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The CR before this LF is already copied, so "a\r\nb" becomes "a\rb\r".
      if (i > 0 && text[i - 1] == '\r') continue;
      out += '\r';
    } else {
      out += text[i];
    }
  }
  if (!text.empty()) {
    const char last = text.back();
    if (last != '\r' && last != '\n' && last != '\x1A') out += '\r';
  }
  return out;
}

Bytes k7_image(const std::string& base, const std::string& ext, const Bytes& content) {
  Bytes image = k7_block(0x00, k7_header_record(base, ext));
  // Empty content gives no data block, only header and end.
  for (std::size_t at = 0; at < content.size(); at += 254)
    image += k7_block(0x01, content.substr(at, 254));
  image += k7_block(0xFF, "");
  return image;
}

Bytes to_block(unsigned kind, const Bytes& payload) {
  Bytes block(10, '\xFF');
  block += '\x01';
  block += '\x3C';
  block += static_cast<char>(kind);
  block += static_cast<char>(payload.size() & 0xFF);
  block += payload;
  unsigned sum = kind + static_cast<unsigned>(payload.size() & 0xFF);
  for (char c : payload) sum += static_cast<unsigned char>(c);
  block += static_cast<char>(sum & 0xFF);
  return block;
}

Bytes to_image(const std::string& base, const std::string& ext, const Bytes& content) {
  Bytes image = to_block(0x00, k7_header_record(base, ext) + Bytes(6, '\0'));
  for (std::size_t at = 0; at < content.size(); at += 255)
    image += to_block(0x01, content.substr(at, 255));
  image += to_block(0xFF, "");
  return image;
}

}  // namespace morvelan_test
