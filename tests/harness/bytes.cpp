/*
 * Compares two byte strings and, when they differ, reports both sizes, the first differing offset
 * and a short hex excerpt of each side.
 */
#include "harness/bytes.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace morvelan_test {
namespace {

// The bytes around `at` in hex, the one at `at` in brackets.
std::string hex_window(const Bytes& bytes, std::size_t at) {
  std::ostringstream os;
  // The offset is unsigned, so it is tested before subtracting: 3 gives bytes 0 to 10, and 20
  // gives 12 to 27.
  const std::size_t begin = at >= 8 ? at - 8 : 0;
  const std::size_t end = std::min(bytes.size(), at + 8);
  for (std::size_t i = begin; i < end; ++i) {
    if (i == at) os << '[';
    os << std::hex << std::setw(2) << std::setfill('0')
       << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
    if (i == at) os << ']';
    os << ' ';
  }
  if (at >= bytes.size()) os << "[end]";
  return os.str();
}

}  // namespace

::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // When one string is a prefix of the other, this stops at the shorter size, and that side's
  // excerpt ends in "[end]".
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " (actual) vs " << expected.size()
         << " (expected), first difference at offset " << at
         << "\n  actual:   " << hex_window(actual, at)
         << "\n  expected: " << hex_window(expected, at);
}

}  // namespace morvelan_test
