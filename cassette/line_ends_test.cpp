/*
 * Checks convert_line_ends against a plain byte-by-byte form of the rule, over pseudo-random texts
 * and three values of the byte before the text, comparing both the bytes written and the byte
 * carried to the next call.
 */
#include "cassette/line_ends.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The line-end rule alone, without the CR added at the end of a text.
Bytes converted_line_ends(const std::string& text, int last) {
  Bytes out;
  int before = last;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte != '\n') {
      out.push_back(byte);
    } else if (before != '\r') {
      // Only an LF with no CR before it is written, so CR LF gives one CR and LF LF gives two.
      out.push_back('\r');
    }
    before = byte;
  }
  return out;
}

TEST(ConvertLineEnds, TextsDenseInLineEndsGiveTheRulesBytes) {
  // Texts dense in CR and LF, of every length up to 100 and one far beyond.
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const char alphabet[] = {'\r', '\n', 'a', '\r', '\n', '\x1a', '\0', '\xff'};
  std::vector<std::string> texts;
  for (std::size_t size = 0; size <= 100; ++size) {
    std::string text;
    // The low bits of this generator repeat quickly (the lowest just alternates), so the choice is
    // made from bits 16 to 18.
    for (std::size_t i = 0; i < size; ++i) text.push_back(alphabet[(next() >> 16) % 8]);
    texts.push_back(text);
  }
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += std::string((next() >> 16) % 70, 'x') + "\r\n\n";
  texts.push_back(lines);

  for (const std::string& text : texts) {
    for (const int last : {-1, int{'\r'}, int{'a'}}) {
      // The rule never lengthens a text, so the text's own size is room enough.
      Bytes out(text.size());
      int carried = last;
      const std::size_t size = convert_line_ends(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size(), out.data(), carried);
      out.resize(size);
      ASSERT_EQ(out, converted_line_ends(text, last)) << text.size() << " bytes, last " << last;
      EXPECT_EQ(carried, text.empty() ? last : static_cast<std::uint8_t>(text.back()));
    }
  }
}

}  // namespace
}  // namespace morvelan::cassette
