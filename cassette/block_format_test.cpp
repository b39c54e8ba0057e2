#include "cassette/block_format.h"

#include <gtest/gtest.h>

#include "cassette/test_sinks.h"

#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

using testing_sinks::FailingSink;
using testing_sinks::VectorSink;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes leader_and_sync() {
  Bytes out(16, 0x01);
  out.push_back(0x3C);
  out.push_back(0x5A);
  return out;
}

TEST(BlockChecksum, BringsThePayloadSumToZero) {
  struct Case {
    Bytes payload;
    std::uint8_t checksum;
  };
  const Case cases[] = {
      {{}, 0x00},     {{0x80, 0x80}, 0x00}, {bytes_of("abc"), 0xDA},
      {{0x01}, 0xFF}, {{0xFF}, 0x01},       {Bytes(254, 0xFF), 0xFE},  // 254 * 255 = 0xFD02
  };
  for (const Case& c : cases) {
    EXPECT_EQ(block_checksum(c.payload.data(), c.payload.size()), c.checksum)
        << "payload of " << c.payload.size() << " bytes";
  }
}

TEST(HeaderRecord, UpperCasesCutsAndPads) {
  struct Case {
    std::string base, extension, record;
  };
  const Case cases[] = {
      {"PROG", "BAS", "PROG    BAS"},
      {"prog", "bas", "PROG    BAS"},
      {"LISTING12", "TEXT", "LISTING1TEX"},
      {"A", "B.C", "A       B.C"},
      {"", "X", "        X  "},
      {"caf\x82", "b", "CAF\x82    B  "},  // only a to z change case
      {"{z}`@", "~", "{Z}`@   ~  "},
  };
  for (const Case& c : cases) {
    const HeaderRecord record = HeaderRecord::make(c.base, c.extension);
    const Bytes expected = [&] {
      Bytes out = bytes_of(c.record);
      out.insert(out.end(), {0x00, 0xFF, 0xFF});
      return out;
    }();
    EXPECT_EQ(Bytes(record.bytes.begin(), record.bytes.end()), expected)
        << c.base << "." << c.extension;
  }
}

TEST(WriteBlock, FramesEveryKind) {
  const HeaderRecord prog = HeaderRecord::make("PROG", "BAS");
  struct Case {
    const char* what;
    BlockKind kind;
    Bytes payload;
    std::uint8_t length_byte;
  };
  const Case cases[] = {
      {"header", BlockKind::header, Bytes(prog.bytes.begin(), prog.bytes.end()), 0x10},
      {"full data", BlockKind::data, Bytes(254, 0x41), 0x00},
      {"253 bytes", BlockKind::data, Bytes(253, 0x41), 0xFF},
      {"1 byte", BlockKind::data, Bytes(1, 0x41), 0x03},
      {"end", BlockKind::end, {}, 0x02},
  };
  for (const Case& c : cases) {
    VectorSink sink;
    write_block(sink, c.kind, c.payload.data(), c.payload.size());
    Bytes expected = leader_and_sync();
    expected.push_back(static_cast<std::uint8_t>(c.kind));
    expected.push_back(c.length_byte);
    expected.insert(expected.end(), c.payload.begin(), c.payload.end());
    expected.push_back(block_checksum(c.payload.data(), c.payload.size()));
    EXPECT_EQ(sink.bytes, expected) << c.what;
    EXPECT_EQ(sink.bytes.size(), 21 + c.payload.size()) << c.what;
  }
}

TEST(WriteBlock, HeaderOfProgBasIsTheKnownBlock) {
  VectorSink sink;
  const HeaderRecord record = HeaderRecord::make("PROG", "BAS");
  write_block(sink, BlockKind::header, record.bytes.data(), record.bytes.size());
  Bytes expected = leader_and_sync();
  expected.insert(expected.end(), {0x00, 0x10, 0x50, 0x52, 0x4F, 0x47, 0x20, 0x20, 0x20, 0x20, 0x42,
                                   0x41, 0x53, 0x00, 0xFF, 0xFF, 0x74});
  EXPECT_EQ(sink.bytes, expected);
}

TEST(WriteBlock, EndBlockIsTheKnownBytes) {
  VectorSink sink;
  write_block(sink, BlockKind::end, nullptr, 0);
  Bytes expected = leader_and_sync();
  expected.insert(expected.end(), {0xFF, 0x02, 0x00});
  EXPECT_EQ(sink.bytes, expected);
}

TEST(WriteBlock, AFailedWriteEndsTheRunAtTheBlockWriter) {
  FailingSink sink;
  const std::uint8_t byte = 'x';
  try {
    write_block(sink, BlockKind::data, &byte, 1);
    FAIL() << "no failure raised";
  } catch (const platform::Failure& failure) {
    EXPECT_EQ(failure.fault(), platform::Fault::disk_full);
    EXPECT_EQ(failure.where().segment, 0x0003);
    EXPECT_EQ(failure.where().offset, 0x0001);
  }
}

TEST(ImageSize, CountsHeaderDataAndEndBlocks) {
  EXPECT_EQ(image_size(0), 56u);
  EXPECT_EQ(image_size(1), 56u + 22u);
  EXPECT_EQ(image_size(254), 56u + 275u);
  EXPECT_EQ(image_size(255), 56u + 275u + 22u);
  EXPECT_EQ(image_size(254 * 1000 + 7), 56u + 275u * 1000u + 28u);
}

}  // namespace
}  // namespace morvelan::cassette
