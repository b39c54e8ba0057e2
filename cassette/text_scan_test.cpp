/*
 * Holds the wide text scans to the results of plain byte loops, first kernel by kernel and then
 * through the encoder and the listing checker that work on whole texts. The kernel tests draw
 * their texts from texts_of() and compare each kernel up to the best one with a reference worked
 * out in the test. The last test compares every single cut of a text with feeding it byte by byte,
 * output and reports together. All random choices come from one shared seed, so the texts a test
 * sees depend on which tests ran before it in the same process.
 */
#include "cassette/text_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "cassette/listing_check.h"
#include "cassette/machine_charset.h"

namespace morvelan::cassette {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t seed = 2024;
std::uint32_t next_random() {
  // Only the upper 16 bits are handed out, because the low bits of this generator have very short
  // periods. Results therefore stay below 65536, enough to reach every place in the longest text.
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

// Texts made of `alphabet`, at every length around the windows' sizes, and a few long ones
// (past the 255 windows after which the wide kernel sums its counter).
std::vector<Bytes> texts_of(const std::string& alphabet) {
  std::vector<Bytes> texts;
  // Passes the points where the kernels change their way: 17 and 33 bytes for the first wide
  // window after the single leading byte, and 64 for a full word of marks.
  for (std::size_t size = 0; size <= 70; ++size) {
    Bytes text;
    for (std::size_t i = 0; i < size; ++i)
      text.push_back(alphabet[next_random() % alphabet.size()]);
    texts.push_back(text);
  }
  // The first byte is copied by itself, so 4081 bytes make exactly 255 windows of sixteen, and
  // 4080 fall one byte short of that. 4097 is one more than a batch of marks, and 20000 goes past
  // 255 windows of thirty-two as well.
  for (const std::size_t size : {4079u, 4080u, 4081u, 4097u, 20000u}) {
    Bytes text(size, 'x');
    for (std::size_t i = 0; i < size / 20; ++i) {
      text[next_random() % size] = alphabet[next_random() % alphabet.size()];
    }
    texts.push_back(text);
    // Every byte here is a line end, so each byte of the wide counter grows by one per window and
    // reaches 255; one window more before summing would wrap it to 0. The LF text does the same
    // through the other half of the rule, as no CR stands before any of them.
    texts.push_back(Bytes(size, '\r'));
    texts.push_back(Bytes(size, '\n'));
  }
  return texts;
}

// The rules, byte by byte, as the scans' users read them.
std::tuple<std::size_t, std::uint64_t, bool> plain_ascii_run(const Bytes& text, bool after_cr) {
  // Returns the run's length, its line ends, and whether the last byte was a CR; for an empty run
  // the last is the value passed in.
  std::size_t run = 0;
  std::uint64_t ends = 0;
  for (; run < text.size() && text[run] < 0x80; ++run) {
    if (text[run] == '\r' || (text[run] == '\n' && !after_cr)) ++ends;
    after_cr = text[run] == '\r';
  }
  return {run, ends, after_cr};
}

TEST(TextScan, EveryKernelCopiesTheSameAsciiRunAndCountsItsLineEnds) {
  // Dense in line ends and in bytes from 0x80 up, so that runs end at every place in a window.
  const std::string alphabets[] = {std::string("\r\n\r\nab\x80\xff", 8), "\r\n", "ab\n",
                                   std::string("a\x80", 2)};
  // The kernels are declared plainest first, so every number from 0 to the best one can run on
  // this processor.
  const auto best = static_cast<int>(best_scan_kernel());
  for (const std::string& alphabet : alphabets) {
    for (const Bytes& text : texts_of(alphabet)) {
      // Dropping up to two leading bytes moves the same content to other places in the windows.
      for (std::size_t skip = 0; skip < 3 && skip <= text.size(); ++skip) {
        const Bytes part(text.begin() + static_cast<std::ptrdiff_t>(skip), text.end());
        for (const bool after_cr : {false, true}) {
          const auto [run, ends, last_cr] = plain_ascii_run(part, after_cr);
          for (int kernel = 0; kernel <= best; ++kernel) {
            // The filler is above 0x7F, so it can never be a copied byte. The one extra element
            // gives the check below a byte to look at when the run covers the whole part.
            Bytes out(part.size() + 1, 0xEE);
            // Starting from 7 shows that a kernel adds to the count and does not overwrite it.
            LineEndCount count{7, after_cr};
            const std::size_t got = copy_ascii_run(part.data(), part.size(), out.data(), count,
                                                   static_cast<ScanKernel>(kernel));
            ASSERT_EQ(got, run) << "kernel " << kernel << ", " << part.size() << " bytes";
            EXPECT_EQ(count.ends, 7 + ends) << "kernel " << kernel << ", " << part.size();
            EXPECT_EQ(count.after_cr, run == 0 ? after_cr : last_cr) << "kernel " << kernel;
            EXPECT_TRUE(std::equal(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(run),
                                   out.begin()));
            EXPECT_EQ(out[run], 0xEE) << "kernel " << kernel << " wrote past the run";
          }
        }
      }
    }
  }
}

TEST(TextScan, EveryKernelFindsEachByteThatNeedsALookInTurn) {
  // Several of these bytes share their low four bits with TAB, LF or CR, such as 0x19, 0x8A and
  // 0x1D, which is all that the AVX2 table looks at when it picks an entry. The explicit lengths
  // keep the count independent of a zero byte inside a literal.
  const std::string alphabets[] = {"\r\n\"\tab\v\f", std::string("abc\x80\xff\x0b\x0c\"", 8),
                                   std::string("\x89\x8a\x8d\x19\x1a\x1d\x00\x01\t", 9), "\"\"\t",
                                   "\t"};
  const auto best = static_cast<int>(best_scan_kernel());
  for (const std::string& alphabet : alphabets) {
    for (const Bytes& text : texts_of(alphabet)) {
      std::vector<std::size_t> looks;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n' || text[i] == '\t') looks.push_back(i);
      }
      // The text's size closes the list, as next() returns it when nothing more is found; it also
      // means that the search below has an answer for every starting place.
      looks.push_back(text.size());
      for (int kernel = 0; kernel <= best; ++kernel) {
        // From each look to the byte after it, as the checker goes.
        LookFinder finder(text.data(), text.size(), static_cast<ScanKernel>(kernel));
        std::size_t at = 0;
        for (const std::size_t look : looks) {
          ASSERT_EQ(finder.next(at), look)
              << "kernel " << kernel << ", " << text.size() << " bytes, from " << at;
          // Going on from the byte after the last find keeps the finder inside its batch where it
          // can, so this pass exercises the marks already made.
          at = look + 1;
        }
        // From any place, going back as well.
        for (std::size_t from = text.size() + 1; from-- > 0;) {
          // Long texts are tried only at multiples of 61. As 61 and 64 have no common factor,
          // these places still fall on every bit of a word of marks.
          if (text.size() > 100 && from % 61 != 0) continue;
          const std::size_t look = *std::lower_bound(looks.begin(), looks.end(), from);
          ASSERT_EQ(finder.next(from), look) << "kernel " << kernel << ", from " << from;
        }
      }
    }
  }
}

// The encoder's and the checker's users see the same bytes, notes and findings whatever the
// chunks: fed one byte at a time they never reach the wide kernels.
std::string encoded(const Bytes& text, const std::vector<std::size_t>& cuts) {
  class Notes final : public CharsetNotes {
   public:
    void note(const CharsetNote& note) override {
      // Kind and position are joined in the order of arrival, so a note that is missing, doubled
      // or moved changes the string.
      said += std::to_string(static_cast<int>(note.kind)) + "@" + std::to_string(note.line) + ":" +
              std::to_string(note.column) + ";";
    }
    std::string said;
  } notes;
  MachineTextEncoder encoder(Model::to8);
  std::string out;
  std::size_t from = 0;
  // One round more than there are cuts: the last chunk runs from the last cut to the end of the
  // text, and with no cuts it is the whole text.
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    // The buffer is sized for the worst case of this chunk; feed() returns how much of it was
    // used.
    Bytes chunk(MachineTextEncoder::max_output(to - from));
    const std::size_t size = encoder.feed(text.data() + from, to - from, chunk.data(), notes);
    out.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(size));
    from = to;
  }
  // Has to come before the notes are read, since finishing may report something too.
  encoder.finish(notes);
  return out + "|" + notes.said;
}

std::string checked(const Bytes& text, const std::vector<std::size_t>& cuts) {
  class Findings final : public ListingFindings {
   public:
    void found(const ListingFinding& finding) override {
      // The value and the previous one are kept along with the line, so that a number put together
      // wrongly across a chunk boundary shows up.
      said += std::to_string(static_cast<int>(finding.problem)) + "@" +
              std::to_string(finding.line) + "=" + std::to_string(finding.value) + "/" +
              std::to_string(finding.previous) + ";";
    }
    std::string said;
  } findings;
  ListingChecker checker;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    // Cut up in the same way as for the encoder, so that one list of cuts serves both.
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    checker.feed(text.data() + from, to - from, findings);
    from = to;
  }
  checker.finish(findings);
  return findings.said;
}

TEST(TextScan, EncoderAndCheckerGiveTheSameAtEveryChunkBoundary) {
  // Listings with every kind of finding and line end, accents, long lines and long plain
  // runs; one with a character that is not UTF-8 halfway.
  std::vector<Bytes> texts;
  const char* pieces[] = {"12345678 A\r\n",
                          "123456789\r\n",
                          "0000063999\n",
                          "99999999999 B\r",
                          "4294967295 \"\t\r\n",
                          "18446744073709551616\n",
                          "63999:\r\n",
                          "8/\r\n",
                          "10 PRINT \"A\tB\"\r\n",
                          "20 REM \xC3\xA9t\xC3\xA9\n",
                          "\r",
                          "5 X=1\r\r\n",
                          "  30 GOTO 10\n\r",
                          "\n\n",
                          "A=2\r\n",
                          "99999 END\r\n",
                          "30 \"\t\"\r",
                          "40 \xE2\x82\xAC\r\n",
                          "\t \r\n",
                          "7"};
  for (int n = 0; n < 6; ++n) {
    Bytes text;
    while (text.size() < 300) {
      const char* piece = pieces[next_random() % std::size(pieces)];
      text.insert(text.end(), piece, piece + std::char_traits<char>::length(piece));
      // About one piece in five is followed by 40 to 289 plain letters, long enough for the wide
      // kernels to get going between line ends.
      if (next_random() % 5 == 0) text.insert(text.end(), 40 + next_random() % 250, 'x');
    }
    texts.push_back(text);
  }
  Bytes bad = texts[0];
  // 0xFF occurs nowhere in UTF-8. Each text has at least 300 bytes, so place 150 lies inside it.
  bad.insert(bad.begin() + 150, 0xFF);
  texts.push_back(bad);

  for (const Bytes& text : texts) {
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < text.size(); ++i) bytes.push_back(i);
    // The byte-by-byte results are the yardstick for the uncut text and for every cut in two,
    // including those that split a CR LF, a number or an accented character.
    const std::string plain_encoded = encoded(text, bytes);
    const std::string plain_checked = checked(text, bytes);
    EXPECT_EQ(encoded(text, {}), plain_encoded);
    EXPECT_EQ(checked(text, {}), plain_checked);
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      ASSERT_EQ(encoded(text, {cut}), plain_encoded) << "cut at " << cut;
      ASSERT_EQ(checked(text, {cut}), plain_checked) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace morvelan::cassette
