/*
 * Tests the disk reader in two ways. MachineImage runs over fixture images and compares the
 * listing with a table, the file bytes with sectors picked by hand, and some files with a tape
 * fixture of the same machine. HostileImage builds a face with the writer, changes a few bytes of
 * its FAT or directory, and checks the faults told and that the untouched files still read whole.
 * Its cases depend on where the writer puts the three files, which HostileBase pins down in a test
 * of its own.
 */
#include "disk/disk_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "disk/disk_writer.h"
#include "tests/support/test_images.h"
#include "tests/support/test_streams.h"

namespace morvelan::disk {
namespace {

using test_images::Bytes;
using test_images::fixture;
using test_images::sector_bytes;
using test_images::text;

// What list_face should give for one file. The name is compared with name_text and extension_text
// joined, so the padding spaces count and there is no dot.
struct ExpectedEntry {
  std::string name;  // 8 + 3, padded
  std::uint8_t kind;
  std::uint8_t mode;
  unsigned first_block;
  unsigned blocks;
  std::uint32_t size;
};

// One image and its expected listing. An empty written_by means that the FAT can't tell the DOS,
// as on a blank. The entries are in directory order, because the test compares them by position.
struct ImageCase {
  const char* file;
  const char* label;  // its first 8 bytes
  unsigned free_blocks;
  std::optional<Dos> written_by;
  bool dated;  // the TO8 wrote 30 December 2026
  std::vector<ExpectedEntry> entries;
};

const ExpectedEntry kT{"T       BAS", 0x00, 0x00, 38, 1, 163};
const ExpectedEntry kX{"X       BAS", 0x00, 0xFF, 39, 1, 201};
const ExpectedEntry kM{"M       BIN", 0x02, 0x00, 36, 1, 26};
const ExpectedEntry kD{"D       DAT", 0x01, 0xFF, 37, 1, 18};
// 67 sectors: 66 of 255 bytes and 140.
const ExpectedEntry kBig{"BIG     BAS", 0x00, 0x00, 42, 9, 66 * 255 + 140};
// Blocks 48 and 51: 8 sectors and 2, the last of 0x37 bytes.
const ExpectedEntry kHand{"HAND    BAS", 0x00, 0xFF, 48, 2, 9 * 255 + 0x37};

// Free blocks: the MO6's DOS marks 80-159 reserved on its first save, so its blank has 158
// free and its disks 74 (36 below track 20, 38 above) after four files.
const ImageCase kImages[] = {
    {"b1_mo6b128_formatted_from_00_327680.fd", "        ", 158, std::nullopt, false, {}},
    {"b1_to8b512_formatted_from_00_327680.fd", "        ", 158, std::nullopt, false, {}},
    {"b2_mo6b128_4files.fd", "        ", 74, Dos::mo, false, {kT, kX, kM, kD}},
    {"b2_to8b512_4files.fd", "        ", 154, Dos::to, true, {kT, kX, kM, kD}},
    {"b3_mo6b128_5files.fd", "        ", 65, Dos::mo, false, {kT, kX, kM, kD, kBig}},
    {"b3_to8b512_5files.fd", "        ", 145, Dos::to, true, {kT, kX, kM, kD, kBig}},
    {"b3_mo6b128_afterkill.fd", "        ", 66, Dos::mo, false, {kT, kM, kD, kBig}},
    {"b3_to8b512_afterkill.fd", "        ", 146, Dos::to, true, {kT, kM, kD, kBig}},
    {"b4_handmade_mo6b128.fd", "HANDDISK", 156, Dos::to, false, {kHand}},
    {"b4_handmade_to8b512.fd", "HANDDISK", 156, Dos::to, false, {kHand}},
};

void PrintTo(const ImageCase& c, std::ostream* out) {
  *out << c.file;
}

class MachineImage : public testing::TestWithParam<ImageCase> {};

TEST_P(MachineImage, ListsItsLabelEntriesAndFreeSpace) {
  const ImageCase& c = GetParam();
  const Bytes image = fixture(c.file);
  ASSERT_EQ(image.size(), kFaceSize);
  const ImageListing listing = list_image(image.data(), image.size());
  ASSERT_EQ(listing.faces.size(), 1u);
  EXPECT_TRUE(listing.faults.empty());
  const FaceListing& face = listing.faces[0];
  EXPECT_EQ(std::string(face.label.begin(), face.label.end()), c.label);
  EXPECT_EQ(face.free_blocks, c.free_blocks);
  EXPECT_EQ(written_by(FaceView(image.data())), c.written_by);
  ASSERT_EQ(face.entries.size(), c.entries.size());
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    const DiskEntry& entry = face.entries[i];
    const ExpectedEntry& expected = c.entries[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(std::string(entry.name_text()) + std::string(entry.extension_text()), expected.name);
    EXPECT_EQ(entry.kind, expected.kind);
    EXPECT_EQ(entry.mode, expected.mode);
    EXPECT_EQ(entry.first_block, expected.first_block);
    EXPECT_EQ(entry.blocks, expected.blocks);
    EXPECT_EQ(entry.size, expected.size);
    EXPECT_FALSE(entry.damaged);
    // The first comment byte tells the two sorts of disk apart: a space on the hand-made ones, 00
    // on the others.
    EXPECT_EQ(entry.comment[0], expected.name == kHand.name ? ' ' : 0x00);
    if (c.dated) {
      ASSERT_TRUE(entry.date.has_value());
      EXPECT_EQ(*entry.date, (DiskDate{30, 12, 26}));
    } else {
      EXPECT_FALSE(entry.date.has_value());
    }
  }
}

// The bytes of each file, from the sectors where the machine put them.
TEST_P(MachineImage, ReadsEachFileAsSaved) {
  const ImageCase& c = GetParam();
  const Bytes image = fixture(c.file);
  const FaceView face(image.data());
  // The loop binds to a member of the returned listing, which keeps the whole temporary alive
  // until the loop ends.
  for (const DiskEntry& entry : list_face(face).entries) {
    const std::string name(entry.name_text());
    SCOPED_TRACE(name);
    std::vector<DiskFault> faults;
    const Bytes bytes = read_file(face, entry, &faults);
    EXPECT_TRUE(faults.empty());
    ASSERT_EQ(bytes.size(), entry.size);
    Bytes expected;
    if (name == "BIG     ") {
      // Blocks 42-50 are tracks 21-25 in a row.
      for (unsigned s = 0; s < 67; ++s) {
        // There are sixteen sectors to a track: s = 66 is track 21 + 4 = 25, sector 1 + 2 = 3, and
        // holds the last 140 bytes.
        const Bytes part = sector_bytes(image, 21 + s / 16, 1 + s % 16, s < 66 ? 255 : 140);
        expected.insert(expected.end(), part.begin(), part.end());
      }
    } else if (name == "HAND    ") {
      for (unsigned s = 1; s <= 8; ++s) {
        const Bytes part = sector_bytes(image, 24, s, 255);
        expected.insert(expected.end(), part.begin(), part.end());
      }
      // Block 51 is odd, so it starts at sector 9 of track 25. Blocks 49 and 50 are passed over,
      // which shows that the reader follows the FAT link and not the disk order.
      for (unsigned s = 9; s <= 10; ++s) {
        const Bytes part = sector_bytes(image, 25, s, s == 9 ? 255 : 0x37);
        expected.insert(expected.end(), part.begin(), part.end());
      }
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10), text("10 PRINT \""));
    } else {
      // One sector: block b is track b / 2, sectors 1-8 or 9-16.
      expected =
          sector_bytes(image, entry.first_block / 2, entry.first_block % 2 ? 9 : 1, entry.size);
    }
    EXPECT_EQ(bytes, expected);
    // Each sector's 256th byte is 00, not the file's.
    for (std::size_t at = 255; at < bytes.size(); at += 255) EXPECT_NE(bytes[at], 0x00);
  }
}

// Compares files with what the tape of the same machine holds, or with known bytes. Files of other
// names, such as BIG and HAND, are read but not checked here.
TEST_P(MachineImage, HoldsWhatTheMachineSaved) {
  const ImageCase& c = GetParam();
  const Bytes image = fixture(c.file);
  const FaceView face(image.data());
  const bool mo = std::string(c.file).find("mo6") != std::string::npos;
  const auto tape =
      cassette::test_streams::read_back(fixture(mo ? "a1_mo6b128.k7" : "a1_to8b512.k7"));
  ASSERT_EQ(tape.files.size(), 2u);
  for (const DiskEntry& entry : list_face(face).entries) {
    const std::string name(entry.name_text());
    const Bytes bytes = read_file(face, entry);
    if (name == "T       ") {
      // The tokenized program is its tape payload.
      EXPECT_EQ(bytes, tape.files[0].content);
    } else if (name == "X       ") {
      // The text program A of the tape with CR LF: 193 bytes and 8 line ends.
      EXPECT_EQ(bytes.size(), tape.files[1].content.size() + 8);
      // The CR that leads the tape text has become CR LF, one of the 8 line ends counted above.
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), text("\r\n10"));
      EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), text("RETURN\r\n"));
    } else if (name == "M       ") {
      // One chunk of 16 bytes at F000 (MO) or E000 (TO), then the end chunk, start 1234.
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4),
                (Bytes{0x00, 0x00, 0x10, static_cast<std::uint8_t>(mo ? 0xF0 : 0xE0)}));
      EXPECT_EQ(Bytes(bytes.end() - 5, bytes.end()), (Bytes{0xFF, 0x00, 0x00, 0x12, 0x34}));
    } else if (name == "D       ") {
      EXPECT_EQ(bytes, text("HELLO 12 \r\nWORLD\r\n"));
    }
  }
}

std::string image_name(const testing::TestParamInfo<ImageCase>& info) {
  // googletest allows letters, digits and underscores in these names, so the extension is cut off
  // and other characters are replaced.
  std::string name = info.param.file;
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    // isalnum is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MachineImage, testing::ValuesIn(kImages), image_name);

TEST(ImageSize, OnlyOneOrTwoWholeFaces) {
  EXPECT_EQ(face_count(kFaceSize), 1u);
  EXPECT_EQ(face_count(2 * kFaceSize), 2u);
  for (const std::size_t size : {std::size_t{0}, std::size_t{256}, kFaceSize - 1, kFaceSize + 1,
                                 2 * kFaceSize - 256, 3 * kFaceSize}) {
    EXPECT_FALSE(face_count(size).has_value()) << size;
    const Bytes image(size, 0xE5);
    // With size 0 the data pointer may be null; list_image returns on the size before it reads the
    // image.
    const ImageListing listing = list_image(image.data(), image.size());
    EXPECT_TRUE(listing.faces.empty());
    ASSERT_EQ(listing.faults.size(), 1u);
    EXPECT_EQ(listing.faults[0].kind, DiskFaultKind::wrong_image_size);
    EXPECT_EQ(listing.faults[0].value, size);
  }
}

TEST(ImageSize, ASecondFaceIsListedAsFace1) {
  Bytes image = fixture("b1_to8b512_formatted_from_00_327680.fd");
  const Bytes second = fixture("b3_to8b512_5files.fd");
  image.insert(image.end(), second.begin(), second.end());
  const ImageListing listing = list_image(image.data(), image.size());
  ASSERT_EQ(listing.faces.size(), 2u);
  EXPECT_TRUE(listing.faces[0].entries.empty());
  ASSERT_EQ(listing.faces[1].entries.size(), 5u);
  const FaceView face1 = FaceView::of_image(image.data(), 1);
  // Entry 3 is D in the table's order. Its block numbers count from the start of its own face, so
  // the view must begin at face 1.
  EXPECT_EQ(read_file(face1, listing.faces[1].entries[3]), text("HELLO 12 \r\nWORLD\r\n"));
}

}  // namespace
}  // namespace morvelan::disk

namespace morvelan::disk {
namespace {

// A face of three files made by the writer: A in block 38, B in 39, 42 and 43 (24 full
// sectors), C in 36. The hostile cases change a few bytes of it.
struct BaseFace {
  Bytes face = Bytes(kFaceSize);
  std::vector<Bytes> contents;
  BaseFace() {
    format_face(face.data(), "HOSTILE");
    const char* names[] = {"A", "B", "C"};
    // B's 6,120 bytes fill 24 sectors exactly, so its last FAT byte is C8 and its entry's count is
    // 255, stored as 00 FF. A and C take one sector each.
    const std::size_t sizes[] = {100, 3 * 8 * 255, 10};
    for (unsigned i = 0; i < 3; ++i) {
      Bytes bytes(sizes[i]);
      for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Each file starts on a different letter. As 255 is 36 x 7 + 3, the pattern also shifts by
        // 3 from one sector to the next, so swapped neighbours would show.
        bytes[at] = static_cast<std::uint8_t>('A' + i + at % 7);
      }
      const NewFile file{test_images::header(names[i], "DAT", 1, 0), bytes.data(), bytes.size(),
                         std::nullopt};
      // ASSERT macros can't be used in a constructor, so the setup goes on after a failure here.
      EXPECT_EQ(add_file(face.data(), Dos::to, file).outcome, AddOutcome::added);
      contents.push_back(bytes);
    }
  }
  // Returns a reference, so that a case can assign to it. Byte 0 of the FAT belongs to no block,
  // hence the + 1: block 43 is byte 44.
  std::uint8_t& fat(unsigned block) { return face[sector_offset(20, 2) + block + 1]; }
  std::uint8_t* entry(unsigned index) { return &face[sector_offset(20, 3) + index * 32]; }
};

// If the writer chose other blocks, the damage done by the cases below would hit the wrong bytes;
// this test would then say so directly.
TEST(HostileBase, IsLaidOutAsTheCasesSay) {
  BaseFace base;
  EXPECT_EQ(base.fat(38), 0xC1);
  EXPECT_EQ(base.fat(39), 42);
  EXPECT_EQ(base.fat(42), 43);
  EXPECT_EQ(base.fat(43), 0xC8);
  EXPECT_EQ(base.fat(36), 0xC1);
  EXPECT_TRUE(list_face(FaceView(base.face.data())).faults.empty());
}

struct HostileCase {
  const char* name;
  void (*damage)(BaseFace&);
  std::vector<DiskFault> faults;
  std::vector<unsigned> intact;  // the files still read whole, by directory place
};

DiskFault fault(DiskFaultKind kind, unsigned entry, unsigned block, unsigned track, unsigned sector,
                std::uint32_t value = 0, unsigned other = 0) {
  DiskFault f{kind};
  f.entry = entry;
  f.block = block;
  f.track = track;
  f.sector = sector;
  f.value = value;
  f.other_entry = other;
  return f;
}

using K = DiskFaultKind;
// Many cases break B, the one file with a chain of several blocks, so that the fault is met part
// way along. The track and sector expected are those of the block's first sector, except in the
// two cases that change B's byte count, which name its last sector, 16.
const HostileCase kHostile[] = {
    {"loop", [](BaseFace& b) { b.fat(43) = 42; }, {fault(K::chain_loop, 1, 42, 21, 1)}, {0, 2}},
    {"block_pointing_at_itself",
     [](BaseFace& b) { b.fat(39) = 39; },
     {fault(K::chain_loop, 1, 39, 19, 9)},
     {0, 2}},
    {"into_a_free_block",
     [](BaseFace& b) { b.fat(42) = 0xFF; },
     {fault(K::chain_into_free, 1, 42, 21, 1)},
     {0, 2}},
    {"into_the_directory",
     [](BaseFace& b) { b.fat(39) = 41; },
     {fault(K::chain_into_reserved, 1, 41, 20, 9)},
     {0, 2}},
    {"into_track_20_not_marked_reserved",
     [](BaseFace& b) {
       // Block 40 is given a valid last-block value, so the walk must refuse it for its place and
       // not for its FAT byte.
       b.fat(39) = 40;
       b.fat(40) = 0xC1;
     },
     {fault(K::chain_into_reserved, 1, 40, 20, 1)},
     {0, 2}},
    {"into_a_reserved_block",
     [](BaseFace& b) { b.fat(42) = 0xFE; },
     {fault(K::chain_into_reserved, 1, 42, 21, 1)},
     {0, 2}},
    {"next_block_past_the_disk",
     [](BaseFace& b) { b.fat(42) = 0xA5; },
     {fault(K::chain_past_disk, 1, 42, 21, 1, 0xA5)},
     {0, 2}},
    {"last_block_count_over_8",
     [](BaseFace& b) { b.fat(43) = 0xC9; },
     {fault(K::last_count_over_8, 1, 43, 21, 9, 9)},
     {0, 2}},
    {"last_block_of_no_sector",
     [](BaseFace& b) { b.fat(43) = 0xC0; },
     {fault(K::last_block_empty, 1, 43, 21, 9)},
     {0, 2}},
    {"byte_count_over_255",
     [](BaseFace& b) { b.entry(1)[14] = 0x01, b.entry(1)[15] = 0x00; },
     {fault(K::byte_count_over_255, 1, 43, 21, 16, 256)},
     {0, 2}},
    {"last_sector_empty",
     [](BaseFace& b) { b.entry(1)[15] = 0x00; },
     {fault(K::last_sector_empty, 1, 43, 21, 16)},
     {0, 2}},
    {"two_files_sharing_a_block",
     [](BaseFace& b) { b.entry(2)[13] = 43; },
     {fault(K::shared_block, 2, 43, 21, 9, 0, 1)},
     {0, 1}},
    {"first_block_past_the_disk",
     [](BaseFace& b) { b.entry(0)[13] = 160; },
     {fault(K::first_block_past_disk, 0, 160, 80, 1, 160)},
     {1, 2}},
    {"first_block_FF",
     [](BaseFace& b) { b.entry(0)[13] = 0xFF; },
     {fault(K::first_block_past_disk, 0, 255, 127, 9, 255)},
     {1, 2}},
    {"first_block_free",
     [](BaseFace& b) { b.entry(0)[13] = 50; },
     {fault(K::chain_into_free, 0, 50, 25, 1)},
     {1, 2}},
    {"every_fault_at_once",
     [](BaseFace& b) {
       // Each file gets a fault of its own. B's chain becomes 39, 42, 43, 39, so the loop is told
       // at its first block.
       b.entry(0)[13] = 160;
       b.fat(43) = 39;
       b.entry(2)[13] = 51;
     },
     {fault(K::first_block_past_disk, 0, 160, 80, 1, 160), fault(K::chain_loop, 1, 39, 19, 9),
      fault(K::chain_into_free, 2, 51, 25, 9)},
     {}},
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

class HostileImage : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileImage, ToldWithTheFileAndBlockTheOthersRead) {
  const HostileCase& c = GetParam();
  BaseFace base;
  c.damage(base);
  const FaceView face(base.face.data());
  const FaceListing listing = list_face(face);
  ASSERT_EQ(listing.faults.size(), c.faults.size());
  for (std::size_t i = 0; i < c.faults.size(); ++i) {
    const DiskFault& got = listing.faults[i];
    const DiskFault& want = c.faults[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.entry, want.entry);
    EXPECT_EQ(got.block, want.block);
    EXPECT_EQ(got.track, want.track);
    EXPECT_EQ(got.sector, want.sector);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.other_entry, want.other_entry);
  }
  ASSERT_EQ(listing.entries.size(), 3u);
  for (const DiskEntry& entry : listing.entries) {
    // Damaged files are read too, and must come out as long as the listing says: in
    // into_a_free_block, B stops after block 39 with 8 x 255 = 2,040 bytes.
    const Bytes bytes = read_file(face, entry);
    EXPECT_EQ(bytes.size(), entry.size);
    const bool intact = std::find(c.intact.begin(), c.intact.end(), entry.index) != c.intact.end();
    // The damage mark must be on exactly the files not listed as intact. In the shared block case
    // that is C, while B, which comes first in the directory, keeps block 43 and stays whole.
    EXPECT_EQ(entry.damaged, !intact) << entry.index;
    if (intact) {
      EXPECT_EQ(bytes, base.contents[entry.index]) << entry.index;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileImage, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(HostileImage, DeletedAndUnusedPlacesAreSkippedWherever) {
  BaseFace base;
  // Overwriting the first name byte is enough: the FAT chains stay in place but aren't walked for
  // these entries, so they cause no fault.
  base.entry(0)[0] = kEntryDeleted;
  base.entry(1)[0] = kEntryUnused;
  const FaceListing listing = list_face(FaceView(base.face.data()));
  ASSERT_EQ(listing.entries.size(), 1u);
  // The index is the place in the directory, not in the list, so it stays 2 though the two entries
  // before it are skipped.
  EXPECT_EQ(listing.entries[0].index, 2u);
  EXPECT_TRUE(listing.faults.empty());
}

}  // namespace
}  // namespace morvelan::disk
