/*
 * Checks read_tape against tapes whose layout is known to the byte. TapeBuilder appends framed
 * blocks to one byte vector and returns where each sync mark starts, and those offsets become the
 * expected values. A tape then goes through read_back, whose TapeRecord holds the files, faults
 * and summary, and faults_of turns the faults into one string to compare. Damaged tapes are made
 * by changing or cutting the builder's bytes right after a block is added, so the order of those
 * steps matters.
 */
#include "cassette/tape_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_fixtures.h"
#include "tests/support/test_streams.h"

namespace morvelan::cassette {
namespace {

using test_streams::read_back;
using test_streams::TapeRecord;
using test_streams::VectorSource;
using Bytes = std::vector<std::uint8_t>;

// A literal passed here becomes a std::string first and so ends at its first zero byte; contents
// with a 0x00 are written as Bytes instead.
Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Builds a tape block by block, with leaders of any length, and keeps where each block's
// sync mark starts.
struct TapeBuilder {
  // The tape so far. Tests also edit it directly: just after block() its last byte is that block's
  // checksum.
  Bytes bytes;

  void put(const Bytes& filler) { bytes.insert(bytes.end(), filler.begin(), filler.end()); }

  // Returns the block's offset. `leader` counts the family's leader bytes before it (the
  // framing's own when negative).
  std::uint64_t block(Family family, BlockKind kind, const Bytes& payload, int leader = -1) {
    const Framing& framing = framing_of(family);
    std::uint8_t framed[kMaxBlockSize];
    const std::size_t size = frame_block(kind, payload.data(), payload.size(), framed, family);
    // The sign is tested before the cast, as a negative count turned into size_t would be huge.
    bytes.insert(bytes.end(), leader < 0 ? framing.leader_size : static_cast<std::size_t>(leader),
                 framing.leader_byte);
    // Taken after the leader and before the block, so it is the offset of the sync mark's first
    // byte, which is what the reader reports.
    const std::uint64_t at = bytes.size();
    // frame_block puts the framing's own leader first; it is skipped here because the leader of
    // the wanted length is already on the tape.
    bytes.insert(bytes.end(), framed + framing.leader_size, framed + size);
    return at;
  }

  std::uint64_t header(Family family, const HeaderRecord& record, int leader = -1) {
    Bytes payload(record.bytes.begin(), record.bytes.end());
    // Zeros fill the header block's payload after the record; the reader takes the record from the
    // front and needs at least HeaderRecord::kSize bytes.
    payload.resize(framing_of(family).header_payload, 0x00);
    return block(family, BlockKind::header, payload, leader);
  }

  // A whole file, cut into the family's full data blocks. Returns its header's offset.
  std::uint64_t file(Family family, const HeaderRecord& record, const Bytes& content,
                     int leader = -1) {
    const std::uint64_t at = header(family, record, leader);
    const std::size_t full = framing_of(family).data_payload;
    // Empty content gives no data block at all, so the end block follows the header directly;
    // content that is an exact multiple of the full size gets no empty last block.
    for (std::size_t from = 0; from < content.size(); from += full) {
      const std::size_t size = std::min(full, content.size() - from);
      block(family, BlockKind::data, Bytes(content.begin() + from, content.begin() + from + size),
            leader);
    }
    block(family, BlockKind::end, {}, leader);
    return at;
  }
};

// Bytes step by 7 and wrap at 256: seed 1 gives 1, 8, 15 and so on. As 7 and 256 share no factor,
// 256 bytes in a row hold each value once, 0x3C and the leader bytes among them.
Bytes some_content(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// A short name of a fault kind ("bad checksum", ...).
const char* tape_fault_name(TapeFaultKind kind) {
  switch (kind) {
    case TapeFaultKind::bad_checksum:
      return "bad checksum";
    case TapeFaultKind::cut_short:
      return "block cut short";
    case TapeFaultKind::garbage:
      return "bytes that are no block";
    case TapeFaultKind::bad_header:
      return "header block too short";
    case TapeFaultKind::block_outside_file:
      return "block outside a file";
    case TapeFaultKind::header_in_file:
      return "file without its end block";
    case TapeFaultKind::no_end_block:
      return "tape ends inside a file";
    case TapeFaultKind::mixed_families:
      return "MO and TO blocks on one tape";
  }
  // Reached only by a value that is none of the enumerators, since each case returns.
  return "";
}

// Joins the faults in the order they were told, each closed by "; ", so one comparison checks
// kinds, offsets, order and count. Garbage also shows its length, as in "bytes that are no block
// at 30 (4); ". No faults give an empty string.
std::string faults_of(const TapeRecord& tape) {
  std::string out;
  for (const TapeFault& fault : tape.faults) {
    out += std::string(tape_fault_name(fault.kind)) + " at " + std::to_string(fault.offset);
    if (fault.kind == TapeFaultKind::garbage) out += " (" + std::to_string(fault.size) + ")";
    out += "; ";
  }
  return out;
}

TEST(TapeReader, ReadsTheTo7sOwnSave) {
  // The result must be the same for each step, as the reader keeps its state from one chunk to the
  // next.
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
    const TapeRecord tape = read_back(test_fixtures::kTo7Save, step);
    EXPECT_EQ(faults_of(tape), "");
    // ASSERT leaves the test on a mismatch, so files[0] is not reached on an empty list.
    ASSERT_EQ(tape.files.size(), 1u);
    const test_streams::ReadFile& file = tape.files[0];
    EXPECT_EQ(file.start.family, Family::to);
    EXPECT_EQ(file.start.offset, 10u);
    EXPECT_EQ(file.start.header.name(), "CTRL    ");
    EXPECT_EQ(file.start.header.extension(), "BAS");
    EXPECT_EQ(file.start.header.type(), HeaderRecord::kBasicProgram);
    EXPECT_EQ(file.start.header.mode(), HeaderRecord::kAsciiMode);
    EXPECT_EQ(file.content, bytes_of("\r10 REM PREMIER PROGRAMME\r20 CLS\r"
                                     "30 PRINT \"BONJOUR DE MORVELAN !\"\r40 END\r"));
    EXPECT_EQ(file.end.data_blocks, 1u);
    // Carriage returns count, the leading one too: 1 + 25 + 7 + 33 + 7 = 73.
    EXPECT_EQ(file.end.size, 73u);
    EXPECT_TRUE(file.end.complete);
    EXPECT_TRUE(file.end.sound);
    EXPECT_EQ(tape.summary.family, Family::to);
    EXPECT_FALSE(tape.summary.mixed);
    EXPECT_EQ(tape.summary.size, test_fixtures::kTo7Save.size());
  }
}

// Several files of every type and mode, binary contents holding both sync marks, with
// leaders of odd lengths (none at all included) and odd fillers between the files.
TEST(TapeReader, ReadsSoundTapesOfSeveralFilesWhateverTheirFillers) {
  struct Entry {
    HeaderRecord record;
    Bytes content;
  };
  // GAME has sync marks inside its payload: the reader takes a payload by its length and must not
  // start a block there. EMPTY must still give a start and an end, with size 0.
  const Entry entries[] = {
      {HeaderRecord::make("FIRST", "BAS"), bytes_of("10 PRINT\r")},
      {HeaderRecord::make("GAME", "BIN", HeaderRecord::kMachineCode, HeaderRecord::kBinaryMode),
       Bytes{0x3C, 0x5A, 0x01, 0x3C, 0x00, 0xFF, 0x01, 0x3C, 0xFF, 0x3C}},
      {HeaderRecord::make("SCORES", "DAT", HeaderRecord::kDataFile, HeaderRecord::kAsciiMode),
       some_content(1000, 3)},
      {HeaderRecord::make("TOKENS", "BAS", HeaderRecord::kBasicProgram, HeaderRecord::kBinaryMode),
       some_content(255 * 2, 9)},
      {HeaderRecord::make("EMPTY", "BAS"), {}},
  };
  for (const Family family : {Family::mo, Family::to}) {
    // -1 takes the framing's own leader; 0 puts a sync mark straight after the previous block's
    // checksum.
    for (const int leader : {-1, 0, 1, 5, 7, 301}) {
      SCOPED_TRACE(std::string(family_name(family)) + ", leaders of " + std::to_string(leader));
      TapeBuilder tape;
      std::vector<std::uint64_t> offsets;
      // Keeps the first block away from offset 0: with leaders of 5 its sync mark is at 3 + 5 = 8.
      tape.bytes.assign(3, framing_of(family).leader_byte);
      for (const Entry& entry : entries) {
        offsets.push_back(tape.file(family, entry.record, entry.content, leader));
        // On a MO tape, 0xFF is the other family's leader byte, and must pass without a garbage
        // fault too.
        tape.put(Bytes(static_cast<std::size_t>(leader < 0 ? 1 : leader), 0xFF));
      }
      for (const std::size_t step : {std::size_t{1}, std::size_t{100}, SIZE_MAX}) {
        const TapeRecord read = read_back(tape.bytes, step);
        EXPECT_EQ(faults_of(read), "");
        ASSERT_EQ(read.files.size(), std::size(entries));
        for (std::size_t i = 0; i < read.files.size(); ++i) {
          EXPECT_EQ(read.files[i].start.header.bytes, entries[i].record.bytes);
          EXPECT_EQ(read.files[i].start.offset, offsets[i]);
          EXPECT_EQ(read.files[i].start.family, family);
          EXPECT_EQ(read.files[i].content, entries[i].content);
          EXPECT_EQ(read.files[i].end.size, entries[i].content.size());
          EXPECT_TRUE(read.files[i].end.sound);
        }
        EXPECT_EQ(read.summary.family, family);
        EXPECT_EQ(read.summary.files, std::size(entries));
      }
    }
  }
}

// Each case is one tape with its full expected fault string, the number of files started, and
// whether the first is sound. All are built for both families, since sync marks and lengths are
// read differently in each.
TEST(TapeReader, ReportsEveryFaultWithItsOffset) {
  const HeaderRecord prog = HeaderRecord::make("PROG", "BAS");
  const Bytes text = some_content(200, 1);
  struct Case {
    const char* what;
    Bytes tape;
    std::string faults;
    std::size_t files;
    bool first_sound;
  };
  std::vector<Case> cases;
  for (const Family family : {Family::mo, Family::to}) {
    const Framing& framing = framing_of(family);
    {
      TapeBuilder tape;
      tape.header(family, prog);
      const std::uint64_t data = tape.block(family, BlockKind::data, text);
      // Flipping a bit makes the checksum wrong whatever it was. The end block still closes the
      // file, so it is complete but not sound, and no second fault follows.
      tape.bytes.back() ^= 0x01;  // the checksum
      tape.block(family, BlockKind::end, {});
      cases.push_back(
          {"bad checksum", tape.bytes, "bad checksum at " + std::to_string(data) + "; ", 1, false});
    }
    {
      TapeBuilder tape;
      tape.header(family, prog);
      const std::uint64_t data = tape.block(family, BlockKind::data, Bytes(200, 0x41));
      // Leaves 96 of the 200 payload bytes, after 2 sync bytes, the kind and the length. The cut
      // block is reported first, then the open file at the tape's end.
      tape.bytes.resize(data + 100);
      cases.push_back({"cut short", tape.bytes,
                       "block cut short at " + std::to_string(data) +
                           "; tape ends inside a file at " + std::to_string(data + 100) + "; ",
                       1, false});
    }
    {
      TapeBuilder tape;
      const std::uint64_t header = tape.header(family, prog);
      // Leaves just the sync mark. For MO the reader has already started a block and reports its
      // offset. For TO, 3C is still pending after 01, so end_of_tape goes back 2 bytes; both give
      // the header's offset.
      tape.bytes.resize(header + 2);
      cases.push_back({"cut after the sync mark's first bytes", tape.bytes,
                       "block cut short at " + std::to_string(header) + "; ", 0, false});
    }
    {
      TapeBuilder tape;
      tape.header(family, prog);
      const std::uint64_t garbage = tape.bytes.size();
      // The 0x01 passes as a leader byte but lies between garbage bytes, and the size runs from
      // the first to the last: 4, not 3.
      tape.put(bytes_of("XY\x01Z"));
      tape.block(family, BlockKind::data, text);
      tape.block(family, BlockKind::end, {});
      const std::uint64_t trailing = tape.bytes.size();
      // The 3C waits as a possible sync mark until 42 rules it out, then both join the 00 in one
      // span of 3. With no block after them, they are reported at the tape's end.
      tape.put(Bytes{0x00, 0x3C, 0x42});
      cases.push_back({"garbage", tape.bytes,
                       "bytes that are no block at " + std::to_string(garbage) +
                           " (4); bytes that are no block at " + std::to_string(trailing) +
                           " (3); ",
                       1, true});
    }
    {
      TapeBuilder tape;
      // Both blocks are reported and dropped, and leave no mark on the file after them, which is
      // sound.
      const std::uint64_t data = tape.block(family, BlockKind::data, text);
      const std::uint64_t end = tape.block(family, BlockKind::end, {});
      tape.file(family, prog, text);
      cases.push_back({"blocks without a header", tape.bytes,
                       "block outside a file at " + std::to_string(data) +
                           "; block outside a file at " + std::to_string(end) + "; ",
                       1, true});
    }
    {
      TapeBuilder tape;
      tape.header(family, prog);
      tape.block(family, BlockKind::data, text);
      // The fault carries the second header's offset, though it is the first file that lacks its
      // end block and so is not sound.
      const std::uint64_t second = tape.file(family, prog, text);
      cases.push_back({"header in a file", tape.bytes,
                       "file without its end block at " + std::to_string(second) + "; ", 2, false});
    }
    {
      TapeBuilder tape;
      tape.header(family, prog);
      tape.block(family, BlockKind::data, text);
      cases.push_back({"no end block", tape.bytes,
                       "tape ends inside a file at " + std::to_string(tape.bytes.size()) + "; ", 1,
                       false});
    }
    {
      TapeBuilder tape;
      // 13 bytes are too few for a record, so no file opens and the end block is outside a file
      // too. Its offset adds sync mark, kind, length, payload, checksum and the next leader.
      const std::uint64_t header = tape.block(family, BlockKind::header, Bytes(13, 0x41));
      tape.block(family, BlockKind::end, {});
      cases.push_back({"short header", tape.bytes,
                       "header block too short at " + std::to_string(header) +
                           "; block outside a file at " +
                           std::to_string(header + 2 + 1 + 1 + 13 + 1 + framing.leader_size) + "; ",
                       0, false});
    }
    {
      TapeBuilder tape;
      tape.file(family, prog, text);
      const Family other = family == Family::mo ? Family::to : Family::mo;
      // Several blocks of the other family follow, but the mix is reported once, at the first of
      // them, and does not make either file unsound.
      const std::uint64_t second = tape.file(other, prog, text);
      cases.push_back({"mixed families", tape.bytes,
                       "MO and TO blocks on one tape at " + std::to_string(second) + "; ", 2,
                       true});
    }
  }
  for (const Case& c : cases) {
    for (const std::size_t step : {std::size_t{1}, SIZE_MAX}) {
      const TapeRecord tape = read_back(c.tape, step);
      EXPECT_EQ(faults_of(tape), c.faults) << c.what;
      // The reader's own count must agree with the faults the visitor was told.
      EXPECT_EQ(tape.summary.faults, tape.faults.size()) << c.what;
      ASSERT_EQ(tape.files.size(), c.files) << c.what;
      // Without a file there is no files[0], and first_sound means nothing.
      if (c.files > 0) {
        EXPECT_EQ(tape.files[0].end.sound, c.first_sound) << c.what;
      }
    }
  }
}

// A wrong checksum clears sound but neither holds back the payload nor stops the end block from
// making the file complete.
TEST(TapeReader, GivesTheDataOfABlockWithAWrongChecksum) {
  TapeBuilder tape;
  tape.header(Family::to, HeaderRecord::make("PROG", "BAS"));
  tape.block(Family::to, BlockKind::data, bytes_of("10 END\r"));
  tape.bytes.back() ^= 0x80;
  tape.block(Family::to, BlockKind::end, {});
  const TapeRecord read = read_back(tape.bytes);
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_EQ(read.files[0].content, bytes_of("10 END\r"));
  EXPECT_TRUE(read.files[0].end.complete);
  EXPECT_FALSE(read.files[0].end.sound);
}

TEST(TapeReader, ASourceThatFailsStopsTheReading) {
  class Failing : public ByteSource {
   public:
    // got is 0 in both cases, so the return value alone tells a failure from the end of the tape:
    // true with 0 bytes would end the reading with read_ok still true.
    bool read(std::uint8_t*, std::size_t, std::size_t& got) override {
      got = 0;
      return false;
    }
  } source;
  TapeRecord record;
  EXPECT_FALSE(read_tape(source, record).read_ok);
}

}  // namespace
}  // namespace morvelan::cassette
