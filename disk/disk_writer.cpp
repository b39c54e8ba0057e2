/*
 * Formats a face, adds files to it and deletes them, all in place in the caller's buffer, with the
 * FAT and directory on track 20 as the record of what is taken. add_file looks up the name, keeps
 * a copy of track 20, deletes the old file when replacing, then checks for a directory place and
 * enough blocks. Only after that does write_file pick the blocks one at a time, fill them and
 * write the entry last.
 */
#include "disk/disk_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morvelan::disk {
namespace {

std::uint8_t* sector_at(std::uint8_t* face, unsigned track, unsigned sector) {
  return face + sector_offset(track, sector);
}

std::uint8_t* fat_of(std::uint8_t* face) {
  return sector_at(face, kSystemTrack, kFatSector);
}

// Eight entries share a sector, so place 9 is the second entry of the second directory sector.
std::uint8_t* entry_at(std::uint8_t* face, unsigned index) {
  return sector_at(face, kSystemTrack, kFirstDirectorySector + index / 8) +
         (index % 8) * kEntrySize;
}

// What the DOS does to the FAT each time it writes it.
void settle_fat(std::uint8_t* fat, Dos dos) {
  // Byte 0 belongs to no block: block n has its byte at n + 1, so the blocks end at byte 160.
  fat[0] = 0x00;
  std::memset(fat + kBlocks + 1, 0x00, kSectorSize - kBlocks - 1);
  // For the MO this overwrites whatever links blocks 80 to 159 held, so a chain has to be walked
  // before this is called.
  for (unsigned block = usable_blocks(dos); block < kBlocks; ++block) {
    fat[block + 1] = kFatReserved;
  }
}

// A system block is refused whatever its FAT byte says.
bool is_free(const std::uint8_t* fat, Dos dos, unsigned block) {
  return block < usable_blocks(dos) && !is_system_block(block) && fat[block + 1] == kFatFree;
}

// The first free block going out from track 20, the lower tracks first.
std::optional<unsigned> first_free_block(const std::uint8_t* fat, Dos dos) {
  for (unsigned distance = 0; distance < kTracks; ++distance) {
    // Distance 0 gives tracks 19 and 20, distance 1 gives 18 and 21. Track 20 drops out because
    // is_free refuses both its blocks.
    const int tracks[2] = {static_cast<int>(kSystemTrack) - 1 - static_cast<int>(distance),
                           static_cast<int>(kSystemTrack + distance)};
    for (const int track : tracks) {
      // The lower side runs out at distance 20 (track -1) and the upper at distance 60 (track 80);
      // the signed type lets the -1 show.
      if (track < 0 || track >= static_cast<int>(kTracks)) continue;
      for (unsigned half = 0; half < 2; ++half) {
        const unsigned block = static_cast<unsigned>(track) * 2 + half;
        if (is_free(fat, dos, block)) return block;
      }
    }
  }
  return std::nullopt;
}

// The block after `block` in a file: the next free one above it, else the first free one.
std::optional<unsigned> next_free_block(const std::uint8_t* fat, Dos dos, unsigned block) {
  for (unsigned next = block + 1; next < usable_blocks(dos); ++next) {
    if (is_free(fat, dos, next)) return next;
  }
  return first_free_block(fat, dos);
}

// The 11 bytes are compared exactly, so case counts, while kind and mode play no part.
bool same_name(const std::uint8_t* entry, const cassette::HeaderRecord& name) {
  return std::memcmp(entry, name.bytes.data(), 11) == 0;
}

bool is_live(const std::uint8_t* entry) {
  return entry[0] != kEntryUnused && entry[0] != kEntryDeleted;
}

std::optional<unsigned> free_entry(FaceView face) {
  for (unsigned index = 0; index < kEntries; ++index) {
    if (!is_live(face.entry(index))) return index;
  }
  return std::nullopt;
}

// Writes the file's sectors into the blocks of its chain, the FAT and its entry; the caller
// has checked that the blocks and the entry are there.
AddResult write_file(std::uint8_t* face, Dos dos, const NewFile& file, unsigned index) {
  std::uint8_t* fat = fat_of(face);
  settle_fat(fat, dos);
  const unsigned blocks = blocks_for(file.size);
  // The same rounding as in blocks_for, and the two must agree: the loop below spreads these
  // sectors over that many blocks.
  const std::size_t sectors =
      std::max<std::size_t>(1, (file.size + kFileBytesPerSector - 1) / kFileBytesPerSector);
  AddResult result{AddOutcome::added, index};
  result.blocks = blocks;
  std::size_t done = 0;
  std::size_t sector_count = 0;
  unsigned block = 0;
  for (unsigned n = 0; n < blocks; ++n) {
    const std::optional<unsigned> found =
        n == 0 ? first_free_block(fat, dos) : next_free_block(fat, dos, block);
    const unsigned next = *found;
    if (n == 0) {
      result.first_block = next;
    } else {
      // The link to the new block replaces the last-block mark that the previous pass left.
      fat[block + 1] = static_cast<std::uint8_t>(next);
    }
    block = next;
    // Eight for each block before the last, which takes the rest: 67 sectors fill eight blocks and
    // put 3 in the ninth.
    const unsigned in_block =
        static_cast<unsigned>(std::min<std::size_t>(kSectorsPerBlock, sectors - sector_count));
    // Marked at once so that the search for the next block passes it.
    fat[block + 1] = static_cast<std::uint8_t>(kFatLastBlock + in_block);
    for (unsigned i = 0; i < in_block; ++i) {
      const SectorAddress address = block_sector(block, i);
      std::uint8_t* sector = sector_at(face, address.track, address.sector);
      const std::size_t take = std::min(kFileBytesPerSector, file.size - done);
      // Clearing the whole sector zeros the tail of a short one and its 256th byte, which carries
      // no file data. An empty file still gets one zeroed sector.
      std::memset(sector, 0x00, kSectorSize);
      if (take > 0) std::memcpy(sector, file.data + done, take);
      done += take;
    }
    sector_count += in_block;
  }
  // 256 bytes make 2 sectors, leaving 256 - 255 = 1 here; a full last sector gives 255 and only an
  // empty file gives 0. The entry stores it high byte first.
  const std::size_t last_bytes = file.size - (sectors - 1) * kFileBytesPerSector;
  std::uint8_t* entry = entry_at(face, index);
  // Cleared first, so that a reused place keeps nothing of its old entry and the date stays zeros
  // when none is given.
  std::memset(entry, 0x00, kEntrySize);
  std::memcpy(entry, file.header.bytes.data(), 11);
  entry[11] = file.header.type();
  entry[12] = file.header.mode();
  entry[13] = static_cast<std::uint8_t>(result.first_block);
  entry[14] = static_cast<std::uint8_t>(last_bytes >> 8);
  entry[15] = static_cast<std::uint8_t>(last_bytes & 0xFF);
  entry[16] = 0x00;
  std::memset(entry + 17, ' ', 7);
  if (file.date) {
    entry[24] = file.date->day;
    entry[25] = file.date->month;
    entry[26] = file.date->year;
  }
  return result;
}

}  // namespace

void format_face(std::uint8_t* face, std::string_view label) {
  // The fill covers track 20 too, so it has to come before the label, FAT and directory.
  std::memset(face, kFormatFill, kFaceSize);
  std::uint8_t* label_sector = sector_at(face, kSystemTrack, kLabelSector);
  std::memset(label_sector, 0x00, kSectorSize);
  std::memset(label_sector, ' ', kLabelSize);
  std::memcpy(label_sector, label.data(), std::min(label.size(), kLabelSize));
  std::uint8_t* fat = fat_of(face);
  fat[0] = 0x00;
  for (unsigned block = 0; block < kBlocks; ++block) {
    fat[block + 1] = is_system_block(block) ? kFatReserved : kFatFree;
  }
  // A blank has the reserved mark here; settle_fat turns these bytes to zeros at the first add or
  // delete.
  std::memset(fat + kBlocks + 1, kFatReserved, kSectorSize - kBlocks - 1);
  std::memset(sector_at(face, kSystemTrack, kFirstDirectorySector), kEntryUnused,
              kDirectorySectors * kSectorSize);
}

unsigned blocks_for(std::size_t size) {
  // Both divisions round up: 2041 bytes give 9 sectors, and 9 sectors give 2 blocks.
  const std::size_t sectors =
      std::max<std::size_t>(1, (size + kFileBytesPerSector - 1) / kFileBytesPerSector);
  return static_cast<unsigned>((sectors + kSectorsPerBlock - 1) / kSectorsPerBlock);
}

std::optional<unsigned> find_file(FaceView face, const cassette::HeaderRecord& name) {
  for (unsigned index = 0; index < kEntries; ++index) {
    const std::uint8_t* entry = face.entry(index);
    if (is_live(entry) && same_name(entry, name)) return index;
  }
  return std::nullopt;
}

AddResult add_file(std::uint8_t* face, Dos dos, const NewFile& file, bool replace) {
  const FaceView view(face);
  AddResult result{AddOutcome::added};
  // An oversized file counts as 161 blocks, one more than a face has, so the disk_full test below
  // catches it without calling blocks_for.
  result.blocks = file.size > kMaxFileSize ? kBlocks + 1 : blocks_for(file.size);
  result.free_blocks = free_blocks(view, dos);
  const std::optional<unsigned> existing = find_file(view, file.header);
  if (existing && !replace) {
    result.outcome = AddOutcome::name_exists;
    result.entry = *existing;
    return result;
  }
  // Track 20 as it was, put back if the file does not fit once the old one is deleted; the
  // data sectors are written only once it fits.
  std::array<std::uint8_t, kSectorsPerTrack * kSectorSize> system_track;
  // Sector 1 starts the track, so the copy takes in label, FAT and directory. delete_entry writes
  // nowhere else, so putting the copy back undoes it in full.
  std::uint8_t* track = sector_at(face, kSystemTrack, 1);
  std::memcpy(system_track.data(), track, system_track.size());
  if (existing) {
    delete_entry(face, dos, *existing);
    result.free_blocks = free_blocks(view, dos);
  }
  // Searched after the delete, so a replacement finds at least the place of the old file.
  const std::optional<unsigned> index = free_entry(view);
  AddOutcome refused = AddOutcome::added;
  if (!index) {
    refused = AddOutcome::directory_full;
  } else if (result.blocks > result.free_blocks) {
    refused = AddOutcome::disk_full;
  }
  if (refused != AddOutcome::added) {
    std::memcpy(track, system_track.data(), system_track.size());
    result.outcome = refused;
    return result;
  }
  AddResult written = write_file(face, dos, file, *index);
  written.free_blocks = result.free_blocks;
  return written;
}

bool delete_entry(std::uint8_t* face, Dos dos, unsigned index) {
  const FaceView view(face);
  if (index >= kEntries || !is_live(view.entry(index))) return false;
  // The blocks of every other file, so that a block shared with one stays its.
  const FaceListing listing = list_face(view);
  std::array<bool, kBlocks> others{};
  const DiskEntry* deleted = nullptr;
  for (const DiskEntry& entry : listing.entries) {
    if (entry.index == index) {
      deleted = &entry;
      continue;
    }
    const ChainWalk walk = walk_chain(view, entry.first_block);
    for (unsigned step = 0; step < walk.count; ++step) others[walk.steps[step].block] = true;
  }
  // Walked before settle_fat, which could cut a chain that passes through blocks the DOS does not
  // use.
  const ChainWalk walk = walk_chain(view, deleted->first_block);
  std::uint8_t* fat = fat_of(face);
  settle_fat(fat, dos);
  for (unsigned step = 0; step < walk.count; ++step) {
    const unsigned block = walk.steps[step].block;
    // Blocks past the usable ones keep the reserved mark that settle_fat has just given them.
    if (!others[block] && block < usable_blocks(dos)) fat[block + 1] = kFatFree;
  }
  entry_at(face, index)[0] = kEntryDeleted;
  return true;
}

}  // namespace morvelan::disk
