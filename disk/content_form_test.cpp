#include "disk/content_form.h"

#include <gtest/gtest.h>

#include <string>

#include "disk/disk_reader.h"
#include "tests/support/test_images.h"
#include "tests/support/test_streams.h"

namespace morvelan::disk {
namespace {

using test_images::Bytes;
using test_images::fixture;
using test_images::text;

struct MachinePair {
  const char* name;
  const char* tape;
  const char* disk;
};

void PrintTo(const MachinePair& c, std::ostream* out) {
  *out << c.name;
}

class SameFilesOnTapeAndDisk : public testing::TestWithParam<MachinePair> {};

// The machine saved one seven-line program on its tape (T tokenized, A as text) and on its
// disk (T, X as text): the forms of one are the forms of the other.
TEST_P(SameFilesOnTapeAndDisk, ConvertBothWays) {
  const auto tape = cassette::test_streams::read_back(fixture(GetParam().tape));
  ASSERT_EQ(tape.files.size(), 2u);
  const Bytes image = fixture(GetParam().disk);
  const FaceView face(image.data());
  const FaceListing listing = list_face(face);
  ASSERT_EQ(listing.entries.size(), 4u);
  const Bytes t = read_file(face, listing.entries[0]);
  const Bytes x = read_file(face, listing.entries[1]);
  const Bytes& tape_t = tape.files[0].content;
  const Bytes& tape_a = tape.files[1].content;
  ASSERT_EQ(tape.files[1].start.header.mode(), 0xFF);
  EXPECT_EQ(to_disk_form(0x00, 0x00, tape_t.data(), tape_t.size()), t);
  EXPECT_EQ(to_tape_form(0x00, 0x00, t.data(), t.size()), tape_t);
  EXPECT_EQ(to_disk_form(0x00, 0xFF, tape_a.data(), tape_a.size()), x);
  EXPECT_EQ(to_tape_form(0x00, 0xFF, x.data(), x.size()), tape_a);
  // Machine code is the same chunks; a data file's CR LF are the tape's CR.
  const Bytes m = read_file(face, listing.entries[2]);
  EXPECT_EQ(to_tape_form(0x02, 0x00, m.data(), m.size()), m);
  const Bytes d = read_file(face, listing.entries[3]);
  EXPECT_EQ(to_tape_form(0x01, 0xFF, d.data(), d.size()), text("HELLO 12 \rWORLD\r"));
  const Bytes tape_d = text("HELLO 12 \rWORLD\r");
  EXPECT_EQ(to_disk_form(0x01, 0xFF, tape_d.data(), tape_d.size()), d);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SameFilesOnTapeAndDisk,
    testing::Values(MachinePair{"mo6", "a1_mo6b128.k7", "b2_mo6b128_4files.fd"},
                    MachinePair{"to8", "a1_to8b512.k7", "b2_to8b512_4files.fd"}),
    [](const testing::TestParamInfo<MachinePair>& info) { return std::string(info.param.name); });

// The hand-made disk's program has no leading line end, and the DOS ran it: on tape it gets
// the CR that the machines write there.
TEST(TextForm, AProgramWithoutItsLeadingLineEndGetsOneOnTape) {
  const Bytes image = fixture("b4_handmade_to8b512.fd");
  const FaceView face(image.data());
  const Bytes bytes = read_file(face, list_face(face).entries.at(0));
  const Bytes tape = to_tape_form(0x00, 0xFF, bytes.data(), bytes.size());
  ASSERT_EQ(tape.size(), 1 + bytes.size() - 50);  // 50 lines of CR LF, one CR before
  EXPECT_EQ(Bytes(tape.begin(), tape.begin() + 4), text("\r10 "));
  // Not before a data file's text.
  EXPECT_EQ(to_tape_form(0x01, 0xFF, bytes.data(), 3), text("10 "));
}

TEST(TextForm, LineEndsOnly) {
  struct {
    const char* name;
    std::string disk;
    std::string tape;
  } const cases[] = {
      {"crlf", "\r\nA\r\nB\r\n", "\rA\rB\r"},
      {"lone_lf", "\r\nA\nB", "\rA\rB"},
      {"lone_cr", "\rA\rB", "\rA\rB"},
      {"other_bytes", "\r\n\x01\xFF\x7F", "\r\x01\xFF\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes disk = text(c.disk);
    EXPECT_EQ(to_tape_form(0x01, 0xFF, disk.data(), disk.size()), text(c.tape));
  }
  // Binary data and tokenized programs keep every byte.
  const Bytes bytes = text("\r\n\n\r");
  EXPECT_EQ(to_tape_form(0x01, 0x00, bytes.data(), bytes.size()), bytes);
  EXPECT_EQ(to_disk_form(0x01, 0x00, bytes.data(), bytes.size()), bytes);
  EXPECT_EQ(to_disk_form(0x00, 0x00, bytes.data(), bytes.size()), bytes);
  EXPECT_FALSE(has_text_form(0x02, 0xFF));
}

}  // namespace
}  // namespace morvelan::disk
