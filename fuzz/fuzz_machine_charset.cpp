// The machine text encoder and decoder, and the listing checker, over any bytes fed in
// pieces of varying sizes: nothing from 0x80 up is ever written for the machine, every
// piece stays within the room its encoder or decoder asks for, the decoder always gives
// well-formed UTF-8 (of the encoder's bytes and of any bytes), a text encoded without a
// single note comes back whole, and a header name is plain ASCII.
//
// The first input byte chooses the model and the piece sizes; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cassette/listing_check.h"
#include "cassette/machine_charset.h"

namespace {

namespace cassette = morvelan::cassette;
using Bytes = std::vector<std::uint8_t>;

// Unlike assert, this stays active under NDEBUG. The abort is what makes libFuzzer report the
// input as a crash, so the first broken rule ends the run.
void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_machine_charset: %s\n", what);
  std::abort();
}

// Lines and columns count from 1. The total matters only as zero or not: zero notes is what makes
// the round trip a requirement.
struct CountingNotes final : cassette::CharsetNotes {
  void note(const cassette::CharsetNote& note) override {
    ++count;
    check(note.line >= 1 && note.column >= 1, "a note without a place");
  }
  std::size_t count = 0;
};

// Findings are checked and then dropped; the totals compared later come from
// ListingChecker::count.
struct NoFindings final : cassette::ListingFindings {
  void found(const cassette::ListingFinding& finding) override {
    check(finding.line >= 1, "a finding without a line");
    check(static_cast<std::size_t>(finding.problem) < cassette::kListingProblems,
          "a finding of no known kind");
  }
};

// Checks that `text` is well-formed UTF-8: shortest forms, no surrogates, nothing past
// U+10FFFF.
bool well_formed(const Bytes& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::uint8_t b = text[at];
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 up cannot lead a character, so they get length 0 and
    // are refused.
    std::size_t length = b < 0x80                 ? 1
                         : b >= 0xC2 && b <= 0xDF ? 2
                         : b >= 0xE0 && b <= 0xEF ? 3
                         : b >= 0xF0 && b <= 0xF4 ? 4
                                                  : 0;
    // A character cut off by the end of the text is refused too. The subtraction cannot wrap,
    // because at is below the size here.
    if (length == 0 || text.size() - at < length) return false;
    std::uint32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
      if ((text[at + i] & 0xC0) != 0x80) return false;
      c = (c << 6) | (text[at + i] & 0x3F);
    }
    // Indexed by length, the smallest value that needs that many bytes: E0 80 80 gives 0, below
    // 0x800, and is refused. The upper limits catch ED A0 80, which gives 0xD800, and F4 90 80 80,
    // which gives 0x110000.
    static constexpr std::uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

class PieceSizes {
 public:
  explicit PieceSizes(std::uint8_t seed) : state_(seed * 2654435761u + 7u) {
    static constexpr std::size_t kLimits[4] = {1, 3, 17, 4096};
    // Bits 3 and 4 pick the limit while the model comes from bits 0 to 2, so the two vary
    // independently. A first byte of 0x12 gives limit 17 and model index 2.
    limit_ = kLimits[(seed >> 3) & 3];
  }
  std::size_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    // From 0 to limit_ inclusive. A size of 0 is wanted: it feeds an empty piece, and the calling
    // loop goes round again without advancing.
    return (state_ >> 16) % (limit_ + 1);
  }

 private:
  std::uint32_t state_;
  std::size_t limit_ = 1;
};

// Taking pieces by reference carries its state on from call to call, so each decoding continues
// the sequence of sizes instead of restarting it.
Bytes decode(const Bytes& bytes, PieceSizes& pieces, CountingNotes& notes) {
  cassette::MachineTextDecoder decoder;
  Bytes text;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t piece = pieces.next();
    if (piece > bytes.size() - at) piece = bytes.size() - at;
    // A copy of exactly this piece, so that a memory checker sees a read beyond it, which would go
    // unnoticed inside the full text.
    const Bytes in(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + piece));
    Bytes out(cassette::MachineTextDecoder::max_output(piece));
    const std::size_t n = decoder.feed(in.data(), in.size(), out.data(), notes);
    // This has to come before the insert, whose end iterator would lie outside out if n were too
    // large.
    check(n <= out.size(), "a decoder writing past the room it asked for");
    text.insert(text.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    at += piece;
  }
  // finish is given no capacity, so this size is the limit it is held to.
  Bytes rest(12);
  const std::size_t n = decoder.finish(rest.data(), notes);
  check(n <= rest.size(), "a decoder finishing past its room");
  text.insert(text.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr cassette::Model kModels[] = {cassette::Model::mo5, cassette::Model::mo6,
                                                cassette::Model::to7, cassette::Model::to770,
                                                cassette::Model::to8, cassette::Model::to9};
  // Values 6 and 7 wrap round to the first two models.
  const cassette::Model model = kModels[(data[0] & 7) % 6];
  PieceSizes pieces(data[0]);
  const Bytes text(data + 1, data + size);

  cassette::MachineTextEncoder encoder(model);
  CountingNotes encoder_notes;
  cassette::ListingChecker checker;
  NoFindings findings;
  Bytes machine;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t piece = pieces.next();
    if (piece > text.size() - at) piece = text.size() - at;
    const Bytes in(text.begin() + static_cast<std::ptrdiff_t>(at),
                   text.begin() + static_cast<std::ptrdiff_t>(at + piece));
    Bytes out(cassette::MachineTextEncoder::max_output(piece));
    const std::size_t n = encoder.feed(in.data(), in.size(), out.data(), encoder_notes);
    check(n <= out.size(), "an encoder writing past the room it asked for");
    // Only the n bytes written are passed on; the rest of out is unused room. The checker's chunks
    // thus follow the encoder's pieces.
    checker.feed(out.data(), n, findings);
    machine.insert(machine.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    at += piece;
  }
  encoder.finish(encoder_notes);
  checker.finish(findings);
  // Asked only after finish, since a text ending in a lone 0xC3 is known to be cut short only once
  // no more can come. The equality works both ways: valid text must not fail, and malformed text
  // must.
  check(encoder.failed() == !well_formed(text), "an encoder that disagrees on valid UTF-8");
  for (std::uint8_t byte : machine) check(byte < 0x80, "a byte from 0x80 up for the machine");
  // The checker finds the same whatever the chunks: the whole text at once takes its wide
  // scans, a byte at a time never does.
  cassette::ListingChecker whole;
  cassette::ListingChecker bytewise;
  whole.feed(machine.data(), machine.size(), findings);
  for (const std::uint8_t byte : machine) bytewise.feed(&byte, 1, findings);
  whole.finish(findings);
  bytewise.finish(findings);
  for (std::size_t problem = 0; problem < cassette::kListingProblems; ++problem) {
    const auto kind = static_cast<cassette::ListingProblem>(problem);
    // Both are compared with checker, so all three agree. Only the totals per kind are compared,
    // not the places.
    check(whole.count(kind) == checker.count(kind) && bytewise.count(kind) == checker.count(kind),
          "a checker whose findings depend on the chunks");
  }

  CountingNotes decoder_notes;
  const Bytes back = decode(machine, pieces, decoder_notes);
  check(well_formed(back), "decoded machine bytes that are not UTF-8");
  bool has_sequence_start = false;
  for (std::uint8_t byte : text) has_sequence_start |= byte == cassette::kSequenceStart;
  // Malformed text without a kSequenceStart byte must have caused a note: back is already known to
  // be well-formed, so it could not equal such a text.
  if (encoder_notes.count == 0 && !has_sequence_start) {
    Bytes expected = text;
    // One leading byte order mark is not expected back: EF BB BF 41 must return as 41. A second
    // one straight after it must survive.
    if (expected.size() >= 3 && expected[0] == 0xEF && expected[1] == 0xBB && expected[2] == 0xBF) {
      expected.erase(expected.begin(), expected.begin() + 3);
    }
    check(back == expected, "a text encoded without a note that does not come back whole");
    check(decoder_notes.count == 0, "a note decoding what the encoder wrote without one");
  }

  CountingNotes raw_notes;
  // Here the decoder gets the raw input instead of the encoder's output, so it also meets bytes
  // from 0x80 up.
  check(well_formed(decode(text, pieces, raw_notes)), "decoded bytes that are not UTF-8");

  const std::string name = cassette::plain_header_name(std::string(text.begin(), text.end()));
  // Without the cast, where char is signed, 0xE9 would be -23 and pass as below 0x80.
  for (char c : name) check(static_cast<unsigned char>(c) < 0x80, "a header name beyond ASCII");
  return 0;
}
