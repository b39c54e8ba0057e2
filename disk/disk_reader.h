// Reading a disk image held in memory: its faces, each face's label, directory, FAT and the
// files they describe.
//
// Nothing in an image is trusted: a FAT chain that loops, runs into a free or reserved
// block or past the disk, two files sharing a block, a count out of range, an entry
// pointing past the disk. Each is told as a DiskFault with the file and the block, the file
// read as far as its chain holds and the other files read as usual. A chain is followed at
// most once through each block, so a walk takes at most 160 steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "disk/disk_layout.h"

namespace morvelan::disk {

// The faces of an image of `size` bytes: 1 or 2, none when the size is not a whole number
// of faces of 327,680 bytes (or more than two).
std::optional<unsigned> face_count(std::size_t size);

// One face of an image, 327,680 bytes, not owned.
class FaceView {
 public:
  explicit FaceView(const std::uint8_t* bytes) : bytes_(bytes) {}
  // Face `face` of an image; the caller has checked it with face_count.
  static FaceView of_image(const std::uint8_t* image, unsigned face) {
    return FaceView(image + static_cast<std::size_t>(face) * kFaceSize);
  }
  const std::uint8_t* sector(unsigned track, unsigned sector) const {
    return bytes_ + sector_offset(track, sector);
  }
  const std::uint8_t* fat() const { return sector(kSystemTrack, kFatSector); }
  // FAT byte of block `block` (< 160).
  std::uint8_t fat_entry(unsigned block) const { return fat()[block + 1]; }
  const std::uint8_t* entry(unsigned index) const {
    return sector(kSystemTrack, kFirstDirectorySector + index / 8) + (index % 8) * kEntrySize;
  }
  const std::uint8_t* bytes() const { return bytes_; }

 private:
  const std::uint8_t* bytes_;
};

struct DiskDate {
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint8_t year = 0;  // the year's last two digits
  bool operator==(const DiskDate& other) const {
    return day == other.day && month == other.month && year == other.year;
  }
};

// One live entry of the directory (neither unused nor deleted).
struct DiskEntry {
  unsigned index = 0;  // its place in the directory, 0-111
  std::array<std::uint8_t, 8> name{};
  std::array<std::uint8_t, 3> extension{};
  std::uint8_t kind = 0;  // cassette::HeaderRecord's file types
  std::uint8_t mode = 0;  // 00 tokenized or binary, FF text
  std::uint8_t first_block = 0;
  std::uint16_t last_sector_bytes = 0;
  std::array<std::uint8_t, 8> comment{};
  std::optional<DiskDate> date;  // none when the DOS wrote zeros
  // What following its chain gave, as far as the chain holds.
  unsigned blocks = 0;
  unsigned sectors = 0;
  std::uint32_t size = 0;
  bool damaged = false;  // a fault was told for it

  std::string_view name_text() const {
    return {reinterpret_cast<const char*>(name.data()), name.size()};
  }
  std::string_view extension_text() const {
    return {reinterpret_cast<const char*>(extension.data()), extension.size()};
  }
};

enum class DiskFaultKind {
  wrong_image_size,       // value: the image's size
  first_block_past_disk,  // value: the entry's first block
  chain_loop,             // block: the block reached a second time
  chain_into_free,        // block: the free block the chain reached
  chain_into_reserved,    // block: the reserved (or system) block the chain reached
  chain_past_disk,        // block: the block whose FAT byte names no block; value: the byte
  last_count_over_8,      // block: the last block; value: its count of sectors
  last_block_empty,       // block: a last block of 0 sectors (C0): the file ends before it
  byte_count_over_255,    // block: the last block; value: the entry's count
  last_sector_empty,      // block: the last block; a count of 0 after other sectors
  shared_block,           // block: a block of two files; other_entry: the file that has it first
};

struct DiskFault {
  DiskFaultKind kind;
  unsigned face = 0;
  unsigned entry = 0;  // the directory index of the file (none for wrong_image_size)
  unsigned block = 0;
  unsigned track = 0;  // of the block's first sector (or the last sector read)
  unsigned sector = 0;
  unsigned other_entry = 0;
  std::uint32_t value = 0;
};

struct FaceListing {
  std::array<std::uint8_t, kLabelSize> label{};
  std::vector<DiskEntry> entries;  // in directory order
  std::vector<DiskFault> faults;   // in directory order, then by block
  unsigned free_blocks = 0;        // FF in the FAT among blocks 0-159
};

// The DOS that wrote a face, as far as the FAT says: the MO6's when blocks 80-159 are all
// reserved (its DOS marks them so), the TO8's when a file's block is there without that.
// None for a blank (both DOS format alike): the caller's choice of model decides.
std::optional<Dos> written_by(FaceView face);

// Free blocks among those the DOS uses.
unsigned free_blocks(FaceView face, Dos dos);

// Lists one face: its label, its live entries, the faults of their chains.
FaceListing list_face(FaceView face, unsigned face_number = 0);

// Lists every face of an image, or tells wrong_image_size (and lists none).
struct ImageListing {
  std::vector<FaceListing> faces;
  std::vector<DiskFault> faults;  // every face's, face 0's first
};
ImageListing list_image(const std::uint8_t* image, std::size_t size);

// The bytes of a file as the sectors of its chain hold them (its disk form), as far as the
// chain holds; its faults, shared blocks aside (that needs the whole directory), are
// appended to `faults` when given.
std::vector<std::uint8_t> read_file(FaceView face, const DiskEntry& entry,
                                    std::vector<DiskFault>* faults = nullptr,
                                    unsigned face_number = 0);

// The walk behind both: the blocks of a chain from `first_block`, with the sectors used in
// each, stopped at the first fault (told with entry 0, face 0; the caller sets them).
struct ChainStep {
  unsigned block;
  unsigned sectors;  // used in this block
  bool last;
};
struct ChainWalk {
  std::array<ChainStep, kBlocks> steps{};
  unsigned count = 0;
  std::optional<DiskFault> fault;
};
ChainWalk walk_chain(FaceView face, unsigned first_block);

// The bytes of the file in sector `index` of step `step` of a chain of `walk` (the last
// sector's count clamped to 255 when over, the DOS's 255 otherwise).
std::size_t sector_bytes(const ChainWalk& walk, unsigned step, unsigned index,
                         std::uint16_t last_sector_bytes);

// Calls `visit(const std::uint8_t* bytes, std::size_t size)` for each sector's bytes of a
// file in order, as far as its chain holds: read_file's walk without a buffer.
template <typename Visit>
void for_each_file_sector(FaceView face, const DiskEntry& entry, Visit&& visit) {
  const ChainWalk walk = walk_chain(face, entry.first_block);
  for (unsigned step = 0; step < walk.count; ++step) {
    const ChainStep& at = walk.steps[step];
    for (unsigned index = 0; index < at.sectors; ++index) {
      const SectorAddress address = block_sector(at.block, index);
      visit(face.sector(address.track, address.sector),
            sector_bytes(walk, step, index, entry.last_sector_bytes));
    }
  }
}

}  // namespace morvelan::disk
