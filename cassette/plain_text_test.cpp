#include "cassette/plain_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Everything a call leaves: what it wrote and what it says.
struct Outcome {
  Bytes out;
  PlainText text;
};

// `in` split at `cut` into two calls, each going on from where the last one stopped, as
// the extraction does; the second call only when the first took all its bytes. `past`
// bytes after each part may be read: those of the next part, then bytes that must never be
// taken (CRs, and bytes that are not plain).
Outcome split_at(const Bytes& in, std::size_t cut, bool after_cr, ScanKernel kernel,
                 std::size_t past) {
  Bytes padded = in;
  for (std::size_t k = 0; k < 128; ++k) padded.push_back(k % 2 == 0 ? 0x0D : 0x80);
  Outcome outcome;
  outcome.text.out_after_cr = after_cr;
  outcome.text.place_after_cr = after_cr;
  Bytes out(plain_to_lf_room(in.size()));
  std::size_t written = 0;
  std::size_t taken = 0;
  std::uint64_t line_ends = 0;
  bool ended = false;
  std::uint64_t since_end = 0;
  const std::size_t parts[2][2] = {{0, cut}, {cut, in.size()}};
  for (const auto& part : parts) {
    if (taken != part[0]) break;
    const std::size_t readable = std::min(past, padded.size() - part[1]);
    if (kernel != ScanKernel::bytes)
      plain_to_lf(padded.data() + part[0], part[1] - part[0], out.data() + written, outcome.text,
                  readable, kernel);
    else
      plain_to_lf_bytewise(padded.data() + part[0], part[1] - part[0], out.data() + written,
                           outcome.text);
    written += outcome.text.written;
    taken += outcome.text.taken;
    line_ends += outcome.text.line_ends;
    since_end = outcome.text.ended ? outcome.text.since_end : since_end + outcome.text.since_end;
    ended = ended || outcome.text.ended;
  }
  out.resize(written);
  outcome.out = out;
  outcome.text.written = written;
  outcome.text.taken = taken;
  outcome.text.line_ends = line_ends;
  outcome.text.ended = ended;
  outcome.text.since_end = since_end;
  return outcome;
}

// The wide kernels this processor has.
std::vector<ScanKernel> wide_kernels() {
  std::vector<ScanKernel> kernels;
  if (best_scan_kernel() != ScanKernel::bytes) kernels.push_back(ScanKernel::sse2);
  if (best_scan_kernel() == ScanKernel::avx2) kernels.push_back(ScanKernel::avx2);
  return kernels;
}

void expect_same(const Bytes& in, const std::string& what) {
  for (const bool after_cr : {false, true}) {
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
      const Outcome slow = split_at(in, cut, after_cr, ScanKernel::bytes, 0);
      for (const ScanKernel kernel : wide_kernels()) {
        for (const std::size_t past :
             {std::size_t{0}, std::size_t{1}, std::size_t{32}, std::size_t{64}, std::size_t{128}}) {
          const Outcome fast = split_at(in, cut, after_cr, kernel, past);
          const std::string where = what + ", cut at " + std::to_string(cut) +
                                    (after_cr ? ", after a CR, " : ", ") + std::to_string(past) +
                                    " bytes readable after each part, " +
                                    (kernel == ScanKernel::avx2 ? "AVX2" : "SSE2");
          ASSERT_EQ(fast.out, slow.out) << where;
          ASSERT_EQ(fast.text.taken, slow.text.taken) << where;
          ASSERT_EQ(fast.text.line_ends, slow.text.line_ends) << where;
          ASSERT_EQ(fast.text.ended, slow.text.ended) << where;
          ASSERT_EQ(fast.text.since_end, slow.text.since_end) << where;
          ASSERT_EQ(fast.text.out_after_cr, slow.text.out_after_cr) << where;
          ASSERT_EQ(fast.text.place_after_cr, slow.text.place_after_cr) << where;
        }
      }
    }
  }
}

// The byte-by-byte rule itself, on a few texts whose answer is plain to see.
TEST(PlainText, BytewiseMakesLineEndsLfAndCountsThem) {
  struct Case {
    std::string in;
    std::string out;
    std::uint64_t line_ends;
    std::uint64_t since_end;
    std::size_t taken;
  };
  const Case cases[] = {
      {"AB\r\nCD\rE\nF", "AB\nCD\nE\nF", 3, 1, 10},
      {"A\r\nBC", "A\nBC", 1, 2, 5},
      {"\r\r\n\n", "\n\n\n", 3, 0, 4},
      {"no end", "no end", 0, 6, 6},
      {"A\r\x16"
       "B",
       "A\n", 1, 0, 2},
      {"AB\x80\r", "AB", 0, 2, 2},
  };
  for (const Case& c : cases) {
    const Bytes in(c.in.begin(), c.in.end());
    Bytes out(plain_to_lf_room(in.size()));
    PlainText text;
    plain_to_lf_bytewise(in.data(), in.size(), out.data(), text);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(text.written)), c.out)
        << c.in;
    EXPECT_EQ(text.line_ends, c.line_ends) << c.in;
    EXPECT_EQ(text.since_end, c.since_end) << c.in;
    EXPECT_EQ(text.taken, c.taken) << c.in;
  }
}

// The wide kernel against the byte-by-byte rule, the input cut at every place: random
// text with many line ends, runs of CR LF, lone CRs and LFs, LF CR, empty lines back to back,
// and a byte that is not plain at every place of a group.
TEST(PlainText, WideKernelGivesTheBytewiseResultWhereverTheInputIsCut) {
  std::mt19937 random(11);
  const std::uint8_t alphabet[] = {'\r', '\n', 'A', 'b', ' ', '\r', '\n', 0x7F, 0x00};
  for (int round = 0; round < 40; ++round) {
    Bytes in(static_cast<std::size_t>(random() % 300));
    for (auto& byte : in) byte = alphabet[random() % sizeof alphabet];
    expect_same(in, "random text " + std::to_string(round));
  }
  const std::vector<std::string> patterns = {
      "\r\n", "\r", "\n", "\n\r", "\r\n\r\n", "ABC\r\n", "\r\r\n\n", std::string(15, 'x') + "\r\n"};
  for (const std::string& pattern : patterns) {
    std::string text;
    while (text.size() < 150) text += pattern;
    expect_same(Bytes(text.begin(), text.end()), "repeated pattern");
  }
  for (const std::uint8_t stop : {std::uint8_t{0x16}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
    for (std::size_t at = 0; at < 100; ++at) {
      std::string text;
      while (text.size() < 100) text += "Line\r\n";
      Bytes in(text.begin(), text.end());
      in[at] = stop;
      expect_same(in, "a stop at " + std::to_string(at));
    }
  }
}

}  // namespace
}  // namespace morvelan::cassette
