/*
 * Checks the writer in two ways: against images taken from the machines, and by reading back faces
 * built in memory. The SameAsTheMachine tests take files out of a machine's image, save them again
 * on a fresh face and compare the two through expect_same_structure. The other tests look at the
 * limits (full disk, full directory, name clash, sizes) through list_face, walk_chain and
 * read_file. Where an add must be refused, a copy of the face made beforehand shows that no byte
 * changed.
 */
#include "disk/disk_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_images.h"

namespace morvelan::disk {
namespace {

using test_images::Bytes;
using test_images::fixture;
using test_images::header;
using test_images::text;

// Owns its bytes, because NewFile only points at its data: the SavedFile has to outlive the call
// to add_file.
struct SavedFile {
  cassette::HeaderRecord header;
  Bytes bytes;
  std::optional<DiskDate> date;
};

// The files of a machine's image, in directory order, as its DOS holds them.
std::vector<SavedFile> files_of(const Bytes& image) {
  const FaceView face(image.data());
  std::vector<SavedFile> files;
  for (const DiskEntry& entry : list_face(face).entries) {
    cassette::HeaderRecord record = cassette::HeaderRecord::make(
        entry.name_text(), entry.extension_text(), entry.kind, entry.mode);
    files.push_back({record, read_file(face, entry), entry.date});
  }
  return files;
}

// The braces fill NewFile in the order of its fields: header, data, size, date.
AddResult add(Bytes& face, Dos dos, const SavedFile& file, bool replace = false) {
  return add_file(face.data(), dos, {file.header, file.bytes.data(), file.bytes.size(), file.date},
                  replace);
}

// A face compared with a machine's: every byte but the label's three after the name and the
// bytes of each file's last sector past its count (the DOS leaves there what its buffer
// held).
void expect_same_structure(const Bytes& built, const Bytes& machine) {
  // A fatal check in this helper ends only the helper, and the calling test goes on. Equal sizes
  // are needed before both buffers are indexed with the same offset.
  ASSERT_EQ(built.size(), machine.size());
  std::vector<bool> skip(machine.size(), false);
  // Skips what lies between the end of the 8-byte label and the start of the FAT sector.
  for (std::size_t at = sector_offset(kSystemTrack, kLabelSector) + kLabelSize;
       at < sector_offset(kSystemTrack, kFatSector); ++at) {
    skip[at] = true;
  }
  // The bytes to skip come from the machine's directory alone, so a wrong entry or chain in the
  // built face cannot hide its own differences.
  const FaceView face(machine.data());
  for (const DiskEntry& entry : list_face(face).entries) {
    const ChainWalk walk = walk_chain(face, entry.first_block);
    // With a count of 0 the unsigned subtraction below would wrap round.
    ASSERT_GT(walk.count, 0u);
    const ChainStep& last = walk.steps[walk.count - 1];
    // block_sector counts from 0 within the block, so a last block with 3 sectors in use ends at
    // number 2.
    const SectorAddress address = block_sector(last.block, last.sectors - 1);
    const std::size_t sector = sector_offset(address.track, address.sector);
    // Stops at 255, so the sector's 256th byte, which holds no file data, is still compared.
    for (std::size_t i = entry.last_sector_bytes; i < kFileBytesPerSector; ++i) {
      skip[sector + i] = true;
    }
  }
  std::size_t differences = 0;
  for (std::size_t at = 0; at < machine.size(); ++at) {
    if (skip[at] || built[at] == machine[at]) continue;
    // Only the first eight differences are printed, but all are counted. Offset 82176 is reported
    // as track 20, sector 2, byte 0: 20 * 4096 + 256, with sectors numbered from 1.
    if (++differences <= 8) {
      ADD_FAILURE() << "track " << at / 4096 << " sector " << (at / 256) % 16 + 1 << " byte "
                    << at % 256 << ": " << int{built[at]} << " against the machine's "
                    << int{machine[at]};
    }
  }
  EXPECT_EQ(differences, 0u);
}

// One machine's DOS with its images after four saves, after the fifth, and after KILL of one file.
struct DosCase {
  const char* name;
  Dos dos;
  const char* four_files;
  const char* five_files;
  const char* after_kill;
};

const DosCase kDosCases[] = {
    {"mo6", Dos::mo, "b2_mo6b128_4files.fd", "b3_mo6b128_5files.fd", "b3_mo6b128_afterkill.fd"},
    {"to8", Dos::to, "b2_to8b512_4files.fd", "b3_to8b512_5files.fd", "b3_to8b512_afterkill.fd"},
};

// GoogleTest finds this by the argument's type and prints the short name in place of the raw bytes
// of the struct.
void PrintTo(const DosCase& c, std::ostream* out) {
  *out << c.name;
}

class SameAsTheMachine : public testing::TestWithParam<DosCase> {};

TEST_P(SameAsTheMachine, FormatsTheBlank) {
  Bytes built(kFaceSize);
  // An empty label leaves eight blanks in the label sector.
  format_face(built.data(), "");
  const std::string blank = std::string("b1_") +
                            (GetParam().dos == Dos::mo ? "mo6b128" : "to8b512") +
                            "_formatted_from_00_327680.fd";
  expect_same_structure(built, fixture(blank));
}

// The same files saved in the same order take the same blocks, entries and sectors; KILL
// leaves the same face.
TEST_P(SameAsTheMachine, SavesAndKillsAsTheDosDoes) {
  const DosCase& c = GetParam();
  // All five files come from the later image, and the first four of them must also reproduce the
  // earlier one.
  const std::vector<SavedFile> files = files_of(fixture(c.five_files));
  ASSERT_EQ(files.size(), 5u);
  Bytes built(kFaceSize);
  format_face(built.data(), "");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(add(built, c.dos, files[i]).outcome, AddOutcome::added);
  }
  expect_same_structure(built, fixture(c.four_files));
  const AddResult big = add(built, c.dos, files[4]);
  EXPECT_EQ(big.outcome, AddOutcome::added);
  EXPECT_EQ(big.entry, 4u);
  // Block 42 is the lower block of track 21. The search tries 38, 39, 36 and 37 before it, so the
  // first four files must hold those.
  EXPECT_EQ(big.first_block, 42u);
  EXPECT_EQ(big.blocks, 9u);
  expect_same_structure(built, fixture(c.five_files));
  // Only name and extension count in the lookup, so the kind and mode given here do not matter.
  const std::optional<unsigned> x = find_file(FaceView(built.data()), header("X", "BAS", 0, 0xFF));
  ASSERT_EQ(x, 1u);
  EXPECT_TRUE(delete_entry(built.data(), c.dos, *x));
  expect_same_structure(built, fixture(c.after_kill));
  // The place is no longer live, so a second delete finds no file.
  EXPECT_FALSE(delete_entry(built.data(), c.dos, *x));
  // And each file reads back as it was given.
  const FaceListing listing = list_face(FaceView(built.data()));
  EXPECT_TRUE(listing.faults.empty());
  ASSERT_EQ(listing.entries.size(), 4u);
  // The listing leaves out the deleted place 1, so places 0, 2, 3 and 4 remain and the fifth file
  // is at index 3.
  EXPECT_EQ(read_file(FaceView(built.data()), listing.entries[3]), files[4].bytes);
}

// Onto the machine's own image after KILL: the freed block and place are taken again.
TEST_P(SameAsTheMachine, AddsToTheMachinesImage) {
  const DosCase& c = GetParam();
  Bytes image = fixture(c.after_kill);
  const SavedFile file{header("NEW", "DAT", 1, 0xFF), text("ONE\r\n"), std::nullopt};
  const AddResult result = add(image, c.dos, file);
  ASSERT_EQ(result.outcome, AddOutcome::added);
  EXPECT_EQ(result.entry, 1u);
  // Block 39 is the upper block of track 19; getting it rather than 38 shows that 38 is still in
  // use.
  EXPECT_EQ(result.first_block, 39u);
  const FaceListing listing = list_face(FaceView(image.data()));
  EXPECT_TRUE(listing.faults.empty());
  ASSERT_EQ(listing.entries.size(), 5u);
  EXPECT_EQ(read_file(FaceView(image.data()), listing.entries[1]), file.bytes);
  // With place 1 filled again, list index and directory place agree, and the big file is back at
  // 4, its bytes untouched by the add.
  EXPECT_EQ(read_file(FaceView(image.data()), listing.entries[4]),
            files_of(fixture(c.five_files))[4].bytes);
}

// The last argument names each instance after its machine, which gives test names ending in /mo6
// and /to8.
INSTANTIATE_TEST_SUITE_P(Dos, SameAsTheMachine, testing::ValuesIn(kDosCases),
                         [](const testing::TestParamInfo<DosCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Format, WritesTheLabelThenZeros) {
  Bytes face(kFaceSize, 0x00);
  format_face(face.data(), "GAMES");
  const FaceListing listing = list_face(FaceView(face.data()));
  EXPECT_EQ(std::string(listing.label.begin(), listing.label.end()), "GAMES   ");
  // Formatting over the first label also shows that nothing of it is left; the name is cut after
  // its eighth letter.
  format_face(face.data(), "LONGERTHAN8");
  EXPECT_EQ(test_images::sector_bytes(face, 20, 1, 12),
            (Bytes{'L', 'O', 'N', 'G', 'E', 'R', 'T', 'H', 0, 0, 0, 0}));
}

// Each byte has the same value, so reading such a file back checks its length and the fill, not
// the order of its sectors.
SavedFile file_of(const std::string& name, std::size_t size) {
  return {header(name.c_str(), "BIN", 2, 0), Bytes(size, 0x5A), std::nullopt};
}

struct FullCase {
  const char* name;
  Dos dos;
  unsigned blocks;  // free on a blank
};

void PrintTo(const FullCase& c, std::ostream* out) {
  *out << c.name;
}

class FullDisk : public testing::TestWithParam<FullCase> {};

// The MO6's DOS has 78 blocks (80 less track 20), the TO8's 158.
TEST_P(FullDisk, RefusesAFileOneBlockTooBigAndLeavesTheFaceAsItWas) {
  const FullCase& c = GetParam();
  Bytes face(kFaceSize);
  format_face(face.data(), "");
  EXPECT_EQ(free_blocks(FaceView(face.data()), c.dos), c.blocks);
  // Eight sectors of 255 file bytes: 2040 bytes to a block, so 78 blocks hold 159,120 bytes and
  // one byte more needs a 79th.
  const std::size_t block = 8 * 255;
  const Bytes before = face;
  const AddResult refused = add(face, c.dos, file_of("BIG", (c.blocks * block) + 1));
  EXPECT_EQ(refused.outcome, AddOutcome::disk_full);
  EXPECT_EQ(refused.blocks, c.blocks + 1);
  EXPECT_EQ(refused.free_blocks, c.blocks);
  EXPECT_EQ(face, before);
  const SavedFile whole = file_of("BIG", c.blocks * block);
  // Filling the face makes the chain turn back: on the MO6 it takes 38 and 39, then 42 to 79, then
  // 36, 37, 34, 35 and so on down to track 0.
  const AddResult added = add(face, c.dos, whole);
  ASSERT_EQ(added.outcome, AddOutcome::added);
  EXPECT_EQ(free_blocks(FaceView(face.data()), c.dos), 0u);
  const FaceListing listing = list_face(FaceView(face.data()));
  EXPECT_TRUE(listing.faults.empty());
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].blocks, c.blocks);
  EXPECT_EQ(read_file(FaceView(face.data()), listing.entries[0]), whole.bytes);
  // The chain never goes through track 20 nor, on the MO6, past block 79.
  const ChainWalk walk = walk_chain(FaceView(face.data()), listing.entries[0].first_block);
  for (unsigned step = 0; step < walk.count; ++step) {
    EXPECT_FALSE(is_system_block(walk.steps[step].block));
    EXPECT_LT(walk.steps[step].block, usable_blocks(c.dos));
  }
  // The directory still has room, so the lack of blocks is what refuses this one-byte file.
  EXPECT_EQ(add(face, c.dos, file_of("ONE", 1)).outcome, AddOutcome::disk_full);
}

INSTANTIATE_TEST_SUITE_P(
    Dos, FullDisk, testing::Values(FullCase{"mo6", Dos::mo, 78}, FullCase{"to8", Dos::to, 158}),
    [](const testing::TestParamInfo<FullCase>& info) { return std::string(info.param.name); });

// Uses the TO, whose 158 blocks outlast 112 one-block files; the MO's 78 would run out before the
// directory did.
TEST(FullDirectory, HoldsA112thFileNotA113th) {
  Bytes face(kFaceSize);
  format_face(face.data(), "");
  for (unsigned i = 0; i < kEntries; ++i) {
    ASSERT_EQ(add(face, Dos::to, file_of("F" + std::to_string(i), 1)).outcome, AddOutcome::added)
        << i;
  }
  const Bytes before = face;
  const AddResult refused = add(face, Dos::to, file_of("LAST", 1));
  EXPECT_EQ(refused.outcome, AddOutcome::directory_full);
  EXPECT_EQ(face, before);
  // A deleted place is taken again.
  ASSERT_TRUE(delete_entry(face.data(), Dos::to, 7));
  const AddResult again = add(face, Dos::to, file_of("LAST", 1));
  EXPECT_EQ(again.outcome, AddOutcome::added);
  // Place 7 is the only one not live, so the search from 0 must stop there.
  EXPECT_EQ(again.entry, 7u);
  EXPECT_EQ(list_face(FaceView(face.data())).entries.size(), kEntries);
}

TEST(NameClash, RefusedUnlessReplacing) {
  Bytes face(kFaceSize);
  format_face(face.data(), "");
  // 3000 bytes make 12 sectors and so 2 blocks, which the count after the replacement relies on.
  ASSERT_EQ(add(face, Dos::mo, file_of("GAME", 3000)).outcome, AddOutcome::added);
  ASSERT_EQ(add(face, Dos::mo, file_of("OTHER", 10)).outcome, AddOutcome::added);
  const Bytes before = face;
  // The writer compares names byte for byte, so this clash also depends on header() giving the
  // same capitals for both spellings.
  const AddResult clash = add(face, Dos::mo, file_of("game", 10));
  EXPECT_EQ(clash.outcome, AddOutcome::name_exists);
  EXPECT_EQ(clash.entry, 0u);
  EXPECT_EQ(face, before);
  // Another extension is another name.
  SavedFile other_extension = file_of("GAME", 10);
  other_extension.header = header("GAME", "BAS", 0, 0xFF);
  EXPECT_EQ(add(face, Dos::mo, other_extension).outcome, AddOutcome::added);
  // Replaced: the old blocks freed, the new file in their place.
  const unsigned free_before = free_blocks(FaceView(face.data()), Dos::mo);
  const SavedFile small = {header("GAME", "BIN", 2, 0), Bytes(10, 0x11), std::nullopt};
  const AddResult replaced = add(face, Dos::mo, small, true);
  EXPECT_EQ(replaced.outcome, AddOutcome::added);
  // Two blocks come back and the 10-byte file takes one, hence a gain of one.
  EXPECT_EQ(free_blocks(FaceView(face.data()), Dos::mo), free_before + 1);
  const FaceListing listing = list_face(FaceView(face.data()));
  EXPECT_TRUE(listing.faults.empty());
  // Still three files: the new GAME.BIN has taken place 0 from the old one, beside OTHER.BIN and
  // GAME.BAS.
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(read_file(FaceView(face.data()), listing.entries[0]), small.bytes);
}

TEST(NameClash, AReplacementThatDoesNotFitKeepsTheOldFile) {
  Bytes face(kFaceSize);
  format_face(face.data(), "");
  ASSERT_EQ(add(face, Dos::mo, file_of("GAME", 10)).outcome, AddOutcome::added);
  const Bytes before = face;
  // 79 blocks are one more than the MO has even with the old file gone. The refusal comes after
  // the old entry is deleted, so the comparison below tests that track 20 is put back.
  EXPECT_EQ(add(face, Dos::mo, file_of("GAME", 79 * 8 * 255), true).outcome, AddOutcome::disk_full);
  EXPECT_EQ(face, before);
}

TEST(Sizes, SectorsOf255BytesBlocksOf8) {
  // The values sit on both sides of each rounding step. 16970 bytes make 67 sectors, so 9 blocks,
  // and 16970 - 66 * 255 = 140 bytes are left for the last sector.
  struct {
    std::size_t size;
    unsigned blocks;
    std::uint16_t last;
  } const cases[] = {{0, 1, 0},      {1, 1, 1},    {255, 1, 255},  {256, 1, 1},
                     {2040, 1, 255}, {2041, 2, 1}, {16970, 9, 140}};
  for (const auto& c : cases) {
    // Puts the size in the failure message, since all cases run in one test.
    SCOPED_TRACE(c.size);
    EXPECT_EQ(blocks_for(c.size), c.blocks);
    Bytes face(kFaceSize);
    format_face(face.data(), "");
    ASSERT_EQ(add(face, Dos::to, file_of("F", c.size)).outcome, AddOutcome::added);
    const FaceListing listing = list_face(FaceView(face.data()));
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_TRUE(listing.faults.empty());
    EXPECT_EQ(listing.entries[0].last_sector_bytes, c.last);
    EXPECT_EQ(listing.entries[0].blocks, c.blocks);
    EXPECT_EQ(read_file(FaceView(face.data()), listing.entries[0]).size(), c.size);
  }
}

TEST(Dates, WrittenAsDayMonthYear) {
  Bytes face(kFaceSize);
  format_face(face.data(), "");
  SavedFile file = file_of("D", 4);
  // Three different values, so that two swapped fields would show.
  file.date = DiskDate{1, 2, 27};
  ASSERT_EQ(add(face, Dos::to, file).outcome, AddOutcome::added);
  // The first entry opens sector 3 of track 20, and its byte 24 holds the day.
  EXPECT_EQ(test_images::sector_bytes(face, 20, 3, 32)[24], 1);
  EXPECT_EQ(list_face(FaceView(face.data())).entries[0].date, file.date);
}

}  // namespace
}  // namespace morvelan::disk
