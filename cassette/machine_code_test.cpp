/*
 * Checks the reader, the writer, the builder and the address parser, mostly through tables of
 * named cases. Small helpers join heads, payloads and end chunks into files, including ones that
 * break the form on purpose. Each reader case runs over the whole file and again a byte at a time,
 * and must give the same outcome. Build cases go from bare bytes through the writer and the
 * builder, then back through the reader into a memory image. Two files given as literal bytes keep
 * the tests from resting on the helpers alone.
 */
#include "cassette/machine_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_streams.h"

namespace morvelan::cassette {
namespace {

using test_streams::FullSink;
using test_streams::VectorSink;
using Bytes = std::vector<std::uint8_t>;

// What the DOS of an MO6 (BASIC 128) and of a TO8 (BASIC 512) wrote to a disk for SAVEM"M"
// of 16 bytes at &HF000 and &HE000, start &H1234, byte for byte (b2_*_4files.fd).
const Bytes kMo6Savem = {0x00, 0x00, 0x10, 0xf0, 0x00, 0xa6, 0xe4, 0x84, 0xf0,
                         0xa7, 0xe4, 0x1f, 0x8a, 0x86, 0x20, 0x1f, 0x8b, 0xe6,
                         0xf8, 0x0a, 0xc4, 0xff, 0x00, 0x00, 0x12, 0x34};
// Both files are 26 bytes: 5 of head, 16 of payload, 5 of end chunk.
const Bytes kTo8Savem = {0x00, 0x00, 0x10, 0xe0, 0x00, 0x4d, 0x54, 0x44, 0x3a,
                         0x16, 0x00, 0x6f, 0x16, 0x00, 0x1b, 0x16, 0x04, 0xa6,
                         0x17, 0x0c, 0xac, 0xff, 0x00, 0x00, 0x12, 0x34};

// The step of 13 is odd, so values repeat only after 256 bytes and a shifted or swapped byte shows
// up. Seed 1 gives 1, 14, 27 and so on, cut to 8 bits.
Bytes pattern_bytes(std::size_t size, std::uint8_t seed = 1) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
  return bytes;
}

// A chunk's head with any kind and any 16-bit length, then `payload`.
Bytes head(std::uint8_t kind, std::uint32_t length, std::uint32_t address) {
  // Returns the 5 bytes alone; a case appends what follows with `+`. Nothing ties the length to
  // those bytes, which is how the faulty files are made. For example, kind 0, length 0x100 and
  // address 0x7000 give 00 01 00 70 00.
  return {kind, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
          static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
}

Bytes chunk(std::uint32_t address, const Bytes& payload) {
  // Here the length is taken from the payload, so the chunk is well formed as long as the payload
  // has at most 0xFFFF bytes.
  Bytes out = head(0x00, static_cast<std::uint32_t>(payload.size()), address);
  out.resize(kChunkHeadSize + payload.size());
  std::copy(payload.begin(), payload.end(), out.begin() + kChunkHeadSize);
  return out;
}

Bytes end_chunk(std::uint32_t start) {
  return head(0xFF, 0, start);
}

// Taking the left side by value lets a chain of `+` extend one vector in file order. It has to be
// visible in this namespace: both operands are standard types, so argument-dependent lookup would
// search only `std`.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every byte that the reader handed on, at its address.
class MemoryImage : public MachineCodeListener {
 public:
  void chunk_bytes(std::uint16_t address, const std::uint8_t* data, std::size_t size) override {
    // A failed ASSERT returns from this function, so a bad address is reported before anything is
    // written outside the vector. The macro needs a function that returns void.
    ASSERT_LE(std::size_t{address} + size, memory.size());
    for (std::size_t i = 0; i < size; ++i) {
      memory[address + i] = data[i];
      written[address + i] = true;
    }
  }
  // A default member initializer cannot use plain parentheses, and braces would be read as a list
  // of elements instead of a size.
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kAddressSpace);
  // Kept apart from the values, since a byte of 0 that was handed on looks like memory that was
  // not touched.
  std::vector<bool> written = std::vector<bool>(kAddressSpace);
};

struct ChunkedCase {
  const char* name;
  Bytes file;
  MachineCodeFault fault;
  std::uint64_t offset;   // of the fault (unchecked when there is none)
  // Counted from 1 with the end chunk included; the empty file has 0.
  std::uint64_t chunk;    // which chunk is at fault
  std::string addresses;  // the summary when there is no fault
  // 0 means that the count is not compared.
  std::uint64_t present = 0;
};

// A failure names the case, not its bytes.
void PrintTo(const ChunkedCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs from 0x01 to 0xC4 (1 + 15 * 13 = 196).
const Bytes k16 = pattern_bytes(16);

// The expected offsets are sums of sizes: a chunk with `k16` takes 5 + 16 = 21 bytes, so the next
// chunk starts at 21, and bytes after a following end chunk start at 26.
std::vector<ChunkedCase> chunked_cases() {
  using F = MachineCodeFault;
  // SecondChunkLengthPastTheFile has 8 bytes present because the end chunk's 5 are taken as
  // payload along with the 3 pattern bytes. ChunkAfterTheEndChunk has 21 because what follows the
  // end is counted and not parsed. LongChunkPassingFFFF needs no payload: 0x0002 + 0xFFFF is
  // 0x10001, so the head alone decides.
  return {
      {"MachinesSavemOnMo5", chunk(0x6000, k16) + end_chunk(0x6000), F::none, 0, 0,
       "6000-600F @6000"},
      {"Mo6DiskSavem", kMo6Savem, F::none, 0, 0, "F000-F00F @1234"},
      {"To8DiskSavem", kTo8Savem, F::none, 0, 0, "E000-E00F @1234"},
      {"OneByte", chunk(0x0000, {0x39}) + end_chunk(0x0000), F::none, 0, 0, "0000-0000 @0000"},
      {"SeveralChunksLowestAndHighestOverAll",
       chunk(0x8000, k16) + chunk(0x2000, pattern_bytes(3)) + chunk(0x9000, {0x12}) +
           end_chunk(0x2000),
       F::none, 0, 0, "2000-9000 @2000"},
      {"ChunkOfZeroBytesLoadsNothing",
       chunk(0x6000, k16) + chunk(0xA000, {}) + chunk(0x1000, {}) + end_chunk(0x6000), F::none, 0,
       0, "6000-600F @6000"},
      {"LargestAddressEndsAtFFFF", chunk(0xFFF0, k16) + end_chunk(0xFFFF), F::none, 0, 0,
       "FFF0-FFFF @FFFF"},
      {"LastByteAloneAtFFFF", chunk(0xFFFF, {0x01}) + end_chunk(0x0000), F::none, 0, 0,
       "FFFF-FFFF @0000"},
      {"EmptyFile", {}, F::no_bytes, 0, 0, ""},
      {"EndChunkAlone", end_chunk(0x6000), F::no_bytes, 0, 1, ""},
      {"OnlyChunksOfZeroBytes", chunk(0x6000, {}) + end_chunk(0x6000), F::no_bytes, 5, 2, ""},
      {"LengthPastTheFile", head(0x00, 16, 0x6000) + pattern_bytes(10), F::length_past_end, 0, 1,
       "", 10},
      {"SecondChunkLengthPastTheFile",
       chunk(0x6000, k16) + head(0x00, 0x100, 0x7000) + pattern_bytes(3) + end_chunk(0x6000),
       F::length_past_end, 21, 2, "", 8},
      {"HeadCutShort", chunk(0x6000, k16) + Bytes{0x00, 0x00, 0x10}, F::head_cut_short, 21, 2, ""},
      {"EndChunkCutShort", chunk(0x6000, k16) + Bytes{0xFF, 0x00, 0x00, 0x60}, F::head_cut_short,
       21, 2, ""},
      {"NoEndChunk", chunk(0x6000, k16), F::no_end_chunk, 21, 1, ""},
      {"NoEndChunkAfterAChunkOfZeroBytes", chunk(0x6000, k16) + chunk(0x7000, {}), F::no_end_chunk,
       26, 2, ""},
      {"BytesAfterTheEndChunk", chunk(0x6000, k16) + end_chunk(0x6000) + Bytes{0x1A, 0x1A},
       F::bytes_after_end, 26, 2, "", 2},
      {"ChunkAfterTheEndChunk", chunk(0x6000, k16) + end_chunk(0x6000) + chunk(0x7000, k16),
       F::bytes_after_end, 26, 2, "", 21},
      {"ChunkPassingFFFF", chunk(0xFFF1, k16) + end_chunk(0xFFF1), F::passes_ffff, 0, 1, ""},
      {"LongChunkPassingFFFF", head(0x00, 0xFFFF, 0x0002) + end_chunk(0x0002), F::passes_ffff, 0, 1,
       ""},
      {"EndChunkWithBytesBeforeItsAddress", chunk(0x6000, k16) + head(0xFF, 0x0010, 0x6000),
       F::bad_end_chunk, 21, 2, ""},
      {"UnknownChunkKind", chunk(0x6000, k16) + head(0x01, 0, 0x6000), F::bad_chunk_kind, 21, 2,
       ""},
      {"TextIsNoMachineCode", {'1', '0', ' ', 'R', 'E', 'M', '\r'}, F::bad_chunk_kind, 0, 1, ""},
  };
}

// Holds no state; it only gives TEST_P the type of its parameter.
class ChunkedFile : public ::testing::TestWithParam<ChunkedCase> {};

// Uses EXPECT throughout, so one run shows every field that differs, and the trace tells which way
// of feeding the reader gave it.
void expect_check(const ChunkedCase& c, const MachineCodeCheck& check, const char* how) {
  SCOPED_TRACE(how);
  EXPECT_EQ(check.fault, c.fault);
  if (c.fault == MachineCodeFault::none) {
    EXPECT_TRUE(check);
    EXPECT_EQ(address_summary(check.summary), c.addresses);
    EXPECT_EQ(address_summary(check.summary).size(), kAddressSummaryWidth);
  } else {
    EXPECT_FALSE(check);
    // Compared only for a fault. After a good file these fields still hold the place and number of
    // the end chunk, while the table has 0 there.
    EXPECT_EQ(check.offset, c.offset);
    EXPECT_EQ(check.chunk, c.chunk);
    if (c.present != 0) {
      EXPECT_EQ(check.present, c.present);
    }
  }
}

TEST_P(ChunkedFile, IsReadTheSameWholeAndByteByByte) {
  const ChunkedCase& c = GetParam();
  expect_check(c, check_machine_code(c.file.data(), c.file.size()), "whole");

  // Fed a byte at a time. Once a fault is certain it stays so; when the file's bytes are
  // all in, it is certain for every fault but those that the file's end makes.
  MachineCodeReader reader;
  // Holds the answer from the byte before, so a reader that took back its failure would be caught.
  bool said_failed = false;
  for (const std::uint8_t byte : c.file) {
    reader.add(&byte, 1);
    if (said_failed) {
      EXPECT_TRUE(reader.failed());
    }
    said_failed = reader.failed();
  }
  // For these outcomes `failed` must still be false once all bytes are in. The empty file is
  // listed by itself because no_bytes can also come early: an end chunk alone is refused at its
  // fifth byte.
  const bool made_by_the_end = c.fault == MachineCodeFault::none ||
                               c.fault == MachineCodeFault::length_past_end ||
                               c.fault == MachineCodeFault::head_cut_short ||
                               c.fault == MachineCodeFault::no_end_chunk || c.file.empty();
  // Has to come before `finish`, which records the faults made by the end and would change the
  // answer.
  EXPECT_EQ(reader.failed(), !made_by_the_end);
  expect_check(c, reader.finish(), "byte by byte");
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ChunkedFile, ::testing::ValuesIn(chunked_cases()),
                         [](const ::testing::TestParamInfo<ChunkedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(MachineCodeReader, FaultsSayWhatIsWrong) {
  const MachineCodeCheck past =
      check_machine_code(kMo6Savem.data(), 15);  // cut inside the 16 bytes at F000
  EXPECT_EQ(past.fault, MachineCodeFault::length_past_end);
  EXPECT_EQ(past.address, 0xF000);
  EXPECT_EQ(past.length, 16);
  // The 15 bytes given, less the 5 of the head.
  EXPECT_EQ(past.present, 10u);

  // The end chunk's length field is reported as it was read, high byte first.
  const Bytes bad_end = chunk(0x6000, k16) + head(0xFF, 0x1234, 0x6000);
  EXPECT_EQ(check_machine_code(bad_end.data(), bad_end.size()).end_bytes, 0x1234);

  // The first byte settles this fault; the other four are not looked at.
  const Bytes bad_kind = head(0x55, 0, 0);
  EXPECT_EQ(check_machine_code(bad_kind.data(), bad_kind.size()).kind_byte, 0x55);

  // 0xFFF0 + 0x20 is 0x10010. The reader stores address and length before it tests the sum, so
  // both are there to report.
  const Bytes passing = head(0x00, 0x20, 0xFFF0) + pattern_bytes(0x20) + end_chunk(0);
  const MachineCodeCheck pass = check_machine_code(passing.data(), passing.size());
  EXPECT_EQ(pass.address, 0xFFF0);
  EXPECT_EQ(pass.length, 0x20);
}

TEST(MachineCodeReader, ReaderHandsOnEveryByteAtItsAddress) {
  // 300 is 0x012C, so both bytes of the length field matter. The end chunk brings the file to 305
  // + 5 + 7 + 5 = 322 bytes.
  const Bytes low = pattern_bytes(300, 7);
  const Bytes file =
      chunk(0x1000, low) + chunk(0x5000, {}) + chunk(0xFFFE, {0xAA, 0xBB}) + end_chunk(0x1000);
  // Pieces of 4 split the first head over two calls, pieces of 7 hold that head and the first 2
  // payload bytes, and the last size hands over the file in one call.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{7}, file.size()}) {
    SCOPED_TRACE(piece);
    MemoryImage image;
    MachineCodeReader reader(&image);
    // `std::min` trims the last piece: with pieces of 4, the 322 bytes end in a piece of 2.
    for (std::size_t at = 0; at < file.size(); at += piece)
      reader.add(file.data() + at, std::min(piece, file.size() - at));
    const MachineCodeCheck check = reader.finish();
    ASSERT_TRUE(check);
    // The chunk of 0 bytes counts here but adds nothing to the 302 bytes.
    EXPECT_EQ(check.summary.chunks, 3u);
    EXPECT_EQ(check.summary.bytes, 302u);
    EXPECT_EQ(Bytes(image.memory.begin() + 0x1000, image.memory.begin() + 0x1000 + 300), low);
    EXPECT_EQ(image.memory[0xFFFE], 0xAA);
    EXPECT_EQ(image.memory[0xFFFF], 0xBB);
    // Exactly 302 addresses were written, so nothing was handed on for the empty chunk at 0x5000.
    EXPECT_EQ(std::count(image.written.begin(), image.written.end(), true), 302);
  }
}

// --- The builder ---

MachineCodeCheck read_back(const Bytes& file, MemoryImage& image) {
  return check_machine_code(file.data(), file.size(), &image);
}

struct BuildCase {
  const char* name;
  std::size_t size;
  // Wider than an address, but the test narrows both to 16 bits, so a case must stay within
  // 0xFFFF.
  std::uint32_t load;
  std::uint32_t start;
  // Data chunks only; the end chunk is not among them.
  std::uint64_t chunks;
  std::string addresses;
};

// A failure names the case, not its bytes.
void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.name;
}

class BareBinary : public ::testing::TestWithParam<BuildCase> {};

// The writer's output serves as the reference: the builder must match it byte for byte, and
// reading it back must restore the bare bytes at their load address.
TEST_P(BareBinary, RoundTripsThroughTheChunkedForm) {
  const BuildCase& c = GetParam();
  const Bytes bare = pattern_bytes(c.size, 3);
  const auto load = static_cast<std::uint16_t>(c.load);
  const auto start = static_cast<std::uint16_t>(c.start);

  VectorSink whole;
  ASSERT_EQ(write_machine_code(bare.data(), bare.size(), load, start, whole),
            MachineCodeBuildFault::none);
  // Ties the predicted size to the real one: 16 bytes give 26, and 0x10000 give 65551.
  EXPECT_EQ(whole.bytes.size(), machine_code_size(c.size));

  // The same bytes from a builder fed in uneven pieces.
  MachineCodeBuilder builder(load, start);
  // 4099 does not divide the large sizes, so their last piece is a short one: 0x10000 bytes come
  // as 15 full pieces and one of 4051. The explicit template argument is needed because 4099 is an
  // int.
  for (std::size_t at = 0; at < bare.size(); at += 4099)
    ASSERT_TRUE(builder.add(bare.data() + at, std::min<std::size_t>(4099, bare.size() - at)));
  VectorSink pieces;
  ASSERT_EQ(builder.finish(pieces), MachineCodeBuildFault::none);
  EXPECT_EQ(pieces.bytes, whole.bytes);

  MemoryImage image;
  const MachineCodeCheck check = read_back(whole.bytes, image);
  // A scoped enum has no stream output of its own, hence the cast.
  ASSERT_TRUE(check) << static_cast<int>(check.fault);
  EXPECT_EQ(check.summary.chunks, c.chunks);
  EXPECT_EQ(check.summary.bytes, c.size);
  EXPECT_EQ(address_summary(check.summary), c.addresses);
  // The end of the range is at most 0x10000, which is the end of the image, so a case that reaches
  // 0xFFFF stays inside it.
  EXPECT_EQ(Bytes(image.memory.begin() + c.load, image.memory.begin() + c.load + c.size), bare);
}

// The two largest cases sit on either side of the 16-bit length: 0xFFFF bytes from 0x0001 fill one
// chunk and end at 0xFFFF, while 0x10000 bytes need a second chunk for the last byte.
INSTANTIATE_TEST_SUITE_P(
    Table, BareBinary,
    ::testing::ValuesIn(std::vector<BuildCase>{
        {"SixteenBytesAt6000", 16, 0x6000, 0x6000, 1, "6000-600F @6000"},
        {"StartElsewhere", 16, 0xA000, 0xA008, 1, "A000-A00F @A008"},
        {"OneByteAtFFFF", 1, 0xFFFF, 0x0000, 1, "FFFF-FFFF @0000"},
        {"LongestSingleChunk", 0xFFFF, 0x0001, 0x0001, 1, "0001-FFFF @0001"},
        {"WholeMemoryNeedsTwoChunks", 0x10000, 0x0000, 0x0000, 2, "0000-FFFF @0000"},
        {"UpToFFFFFrom8000", 0x8000, 0x8000, 0x8000, 1, "8000-FFFF @8000"},
    }),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST(MachineCodeBuilder, MachinesOwnSaveIsWhatTheBuilderWrites) {
  // Offsets 5 to 20 are the payload, between the 5 bytes of the head and the 5 of the end chunk.
  const Bytes bare(kMo6Savem.begin() + 5, kMo6Savem.begin() + 21);
  VectorSink out;
  ASSERT_EQ(write_machine_code(bare.data(), bare.size(), 0xF000, 0x1234, out),
            MachineCodeBuildFault::none);
  EXPECT_EQ(out.bytes, kMo6Savem);
}

TEST(MachineCodeBuilder, PassingFFFFOrEmptyIsRefused) {
  // One buffer serves all the calls below, each with its own size.
  const Bytes whole = pattern_bytes(0x10000);
  VectorSink out;
  // From 0x0001 there is room for 0xFFFF bytes, one fewer than given.
  EXPECT_EQ(write_machine_code(whole.data(), whole.size(), 0x0001, 0x0001, out),
            MachineCodeBuildFault::passes_ffff);
  // Only one byte fits at 0xFFFF.
  EXPECT_EQ(write_machine_code(whole.data(), 2, 0xFFFF, 0, out),
            MachineCodeBuildFault::passes_ffff);
  EXPECT_EQ(write_machine_code(whole.data(), 0, 0x6000, 0x6000, out),
            MachineCodeBuildFault::no_bytes);
  // A refused binary must leave no partial output behind.
  EXPECT_TRUE(out.bytes.empty());

  MachineCodeBuilder builder(0x0001, 0x0001);
  // Fills the room above 0x0001 exactly, so the single byte that follows is the first one too
  // many.
  ASSERT_TRUE(builder.add(whole.data(), 0xFFFF));
  EXPECT_FALSE(builder.add(whole.data(), 1));
  EXPECT_FALSE(builder.add(whole.data(), 0));  // stays refused
  // The builder's size is 0 by now, yet the answer must be passes_ffff and not no_bytes.
  EXPECT_EQ(builder.finish(out), MachineCodeBuildFault::passes_ffff);

  MachineCodeBuilder empty(0x6000, 0x6000);
  EXPECT_EQ(empty.finish(out), MachineCodeBuildFault::no_bytes);
  EXPECT_TRUE(out.bytes.empty());
}

TEST(MachineCodeBuilder, RefusingSinkIsReported) {
  const Bytes bare = pattern_bytes(16);
  // The 26 bytes go out in three writes, and these values are the places between them: 0 before
  // the head, 5 after it, 21 after the payload.
  for (const std::size_t room : {std::size_t{0}, std::size_t{5}, std::size_t{21}}) {
    FullSink sink(room);
    EXPECT_EQ(write_machine_code(bare.data(), bare.size(), 0x6000, 0x6000, sink),
              MachineCodeBuildFault::refused)
        << room;
  }
}

// --- Addresses of --load and --exec ---

struct AddressCase {
  const char* name;
  const char* text;
  AddressFault fault;
  // Left at 0 and not compared in the cases that expect a fault.
  std::uint16_t address = 0;
};

// A failure names the case, not its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << c.name;
}

class AddressValue : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressValue, IsReadAsHexadecimal) {
  const AddressCase& c = GetParam();
  // A value that no case expects, so the last check can tell whether a refused text left the
  // caller's variable alone.
  std::uint16_t address = 0x5A5A;
  EXPECT_EQ(parse_address(c.text, address), c.fault);
  EXPECT_EQ(address, c.fault == AddressFault::none ? c.address : 0x5A5A);
}

// LeadingZeros shows that the value is limited, not the number of digits. FarAbove has 20 digits,
// far more than 32 bits hold, and must still come out as too large. In TwoPrefixes only the `$` is
// removed, so the `x` is a bad character. BadAfterTooManyDigits passes 0xFFFF at its fifth digit,
// yet the Z decides the fault.
INSTANTIATE_TEST_SUITE_P(Table, AddressValue,
                         ::testing::ValuesIn(std::vector<AddressCase>{
                             {"Bare", "6000", AddressFault::none, 0x6000},
                             {"CPrefix", "0x6000", AddressFault::none, 0x6000},
                             {"CPrefixUpperCase", "0XA0ff", AddressFault::none, 0xA0FF},
                             {"Dollar", "$6000", AddressFault::none, 0x6000},
                             {"BasicPrefix", "&H6000", AddressFault::none, 0x6000},
                             {"BasicPrefixLowerCase", "&hbeef", AddressFault::none, 0xBEEF},
                             {"LowerCaseDigits", "a000", AddressFault::none, 0xA000},
                             {"Zero", "0", AddressFault::none, 0x0000},
                             {"OneDigit", "$F", AddressFault::none, 0x000F},
                             {"Largest", "FFFF", AddressFault::none, 0xFFFF},
                             {"LeadingZeros", "0000FFFF", AddressFault::none, 0xFFFF},
                             {"TenIsSixteen", "10", AddressFault::none, 0x0010},
                             {"JustAbove", "10000", AddressFault::out_of_range},
                             {"FarAbove", "&HFFFFFFFFFFFFFFFFFFFF", AddressFault::out_of_range},
                             {"Empty", "", AddressFault::empty},
                             {"CPrefixAlone", "0x", AddressFault::empty},
                             {"DollarAlone", "$", AddressFault::empty},
                             {"BasicPrefixAlone", "&H", AddressFault::empty},
                             {"DecimalMark", "#24576", AddressFault::bad_character},
                             {"NotHex", "60G0", AddressFault::bad_character},
                             {"Negative", "-1", AddressFault::bad_character},
                             {"LeadingBlank", " 6000", AddressFault::bad_character},
                             {"TrailingBlank", "6000 ", AddressFault::bad_character},
                             {"SuffixH", "6000h", AddressFault::bad_character},
                             {"TwoPrefixes", "$0x6000", AddressFault::bad_character},
                             {"AmpersandAlone", "&6000", AddressFault::bad_character},
                             {"BadAfterTooManyDigits", "123456Z", AddressFault::bad_character},
                         }),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace morvelan::cassette
