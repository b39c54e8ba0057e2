/*
 * Turns the raw bytes of a disk image into listings, file contents and fault reports. walk_chain
 * follows the FAT from a first block and stops at the first fault; examine turns that walk into an
 * entry's counts, size and damage mark. list_face adds the check for blocks shared between files,
 * which needs the walks of the earlier entries. read_file examines an entry again, then copies its
 * sectors. Faults are returned as values, and what was collected before one is kept.
 */
#include "disk/disk_reader.h"

#include <algorithm>
#include <cstring>

namespace morvelan::disk {
namespace {

// Leaves face and entry at 0 for the caller to set. A block number past the disk is still turned
// into a place by the same arithmetic, so 255 gives track 127, sector 9.
DiskFault fault_at(DiskFaultKind kind, unsigned block, std::uint32_t value = 0) {
  DiskFault fault{kind};
  fault.block = block;
  const SectorAddress address = block_sector(block < kBlocks ? block : 0, 0);
  fault.track = block < kBlocks ? address.track : block / 2;
  fault.sector = block < kBlocks ? address.sector : (block % 2) * kSectorsPerBlock + 1;
  fault.value = value;
  return fault;
}

// The entry's count of bytes in its last sector checked against its chain, once the chain
// has been walked to a last block.
std::optional<DiskFault> count_fault(const ChainWalk& walk, std::uint16_t last_sector_bytes) {
  if (walk.fault || walk.count == 0) return std::nullopt;
  const ChainStep& last = walk.steps[walk.count - 1];
  if (last_sector_bytes > kFileBytesPerSector) {
    DiskFault fault = fault_at(DiskFaultKind::byte_count_over_255, last.block, last_sector_bytes);
    // fault_at gives the block's first sector; this moves on to the last one used. Block 43 with 8
    // sectors goes from sector 9 to 16.
    fault.sector += last.sectors - 1;
    return fault;
  }
  unsigned sectors = 0;
  for (unsigned step = 0; step < walk.count; ++step) sectors += walk.steps[step].sectors;
  // One sector holding nothing is an empty file; a last sector empty after others is a file
  // shorter than its chain.
  if (last_sector_bytes == 0 && sectors > 1) {
    DiskFault fault = fault_at(DiskFaultKind::last_sector_empty, last.block);
    fault.sector += last.sectors - 1;
    return fault;
  }
  return std::nullopt;
}

DiskEntry decode_entry(const std::uint8_t* bytes, unsigned index) {
  DiskEntry entry;
  entry.index = index;
  std::memcpy(entry.name.data(), bytes, 8);
  std::memcpy(entry.extension.data(), bytes + 8, 3);
  entry.kind = bytes[11];
  entry.mode = bytes[12];
  entry.first_block = bytes[13];
  entry.last_sector_bytes = static_cast<std::uint16_t>(bytes[14] << 8 | bytes[15]);
  std::memcpy(entry.comment.data(), bytes + 16, 8);
  if (bytes[24] != 0 || bytes[25] != 0 || bytes[26] != 0) {
    entry.date = DiskDate{bytes[24], bytes[25], bytes[26]};
  }
  return entry;
}

}  // namespace

std::optional<unsigned> face_count(std::size_t size) {
  if (size == kFaceSize) return 1;
  if (size == 2 * kFaceSize) return 2;
  return std::nullopt;
}

std::optional<Dos> written_by(FaceView face) {
  bool all_reserved = true;
  for (unsigned block = usable_blocks(Dos::mo); block < kBlocks; ++block) {
    if (face.fat_entry(block) != kFatReserved) all_reserved = false;
  }
  // This test has to come first: a disk with files whose upper half is reserved would also match
  // in the loop below and be taken for the other DOS's.
  if (all_reserved) return Dos::mo;
  for (unsigned block = 0; block < kBlocks; ++block) {
    const std::uint8_t value = face.fat_entry(block);
    if (value != kFatFree && value != kFatReserved) return Dos::to;
  }
  return std::nullopt;
}

unsigned free_blocks(FaceView face, Dos dos) {
  unsigned count = 0;
  for (unsigned block = 0; block < usable_blocks(dos); ++block) {
    if (!is_system_block(block) && face.fat_entry(block) == kFatFree) ++count;
  }
  return count;
}

ChainWalk walk_chain(FaceView face, unsigned first_block) {
  ChainWalk walk;
  if (first_block >= kBlocks) {
    walk.fault = fault_at(DiskFaultKind::first_block_past_disk, first_block, first_block);
    return walk;
  }
  // Marks the blocks visited. A repeat ends the walk before a step is added, so steps, with room
  // for 160, can't overflow.
  std::array<bool, kBlocks> seen{};
  unsigned block = first_block;
  for (;;) {
    if (seen[block]) {
      walk.fault = fault_at(DiskFaultKind::chain_loop, block);
      return walk;
    }
    seen[block] = true;
    const std::uint8_t value = face.fat_entry(block);
    if (value == kFatFree) {
      walk.fault = fault_at(DiskFaultKind::chain_into_free, block);
      return walk;
    }
    // Checked before the value is used as a link, so a system block ends the walk even when its
    // FAT byte looks like a next or last block.
    if (value == kFatReserved || is_system_block(block)) {
      walk.fault = fault_at(DiskFaultKind::chain_into_reserved, block);
      return walk;
    }
    // Being below 160, the value can index seen and the FAT on the next turn. A block with a
    // successor counts as full, 8 sectors.
    if (value < kBlocks) {
      walk.steps[walk.count++] = {block, kSectorsPerBlock, false};
      block = value;
      continue;
    }
    if (value >= kFatLastBlock) {
      // C3 means 3 sectors. FE and FF were dealt with above, so the largest count here is FD - C0
      // = 61.
      const unsigned sectors = value - kFatLastBlock;
      if (sectors > kSectorsPerBlock) {
        // Its eight sectors are read: the file's end is somewhere in them.
        walk.steps[walk.count++] = {block, kSectorsPerBlock, false};
        // The step is not marked last, so sector_bytes gives 255 for each of the eight sectors and
        // ignores the entry's count.
        walk.fault = fault_at(DiskFaultKind::last_count_over_8, block, sectors);
        return walk;
      }
      if (sectors == 0) {
        walk.fault = fault_at(DiskFaultKind::last_block_empty, block);
        return walk;
      }
      walk.steps[walk.count++] = {block, sectors, true};
      return walk;
    }
    walk.fault = fault_at(DiskFaultKind::chain_past_disk, block, value);
    return walk;
  }
}

std::size_t sector_bytes(const ChainWalk& walk, unsigned step, unsigned index,
                         std::uint16_t last_sector_bytes) {
  const ChainStep& at = walk.steps[step];
  // The short count applies to one sector of the file. With 2 sectors in the last block and a
  // count of 0x37, index 0 gives 255 and index 1 gives 55.
  if (at.last && index + 1 == at.sectors) {
    return std::min<std::size_t>(last_sector_bytes, kFileBytesPerSector);
  }
  return kFileBytesPerSector;
}

namespace {

// Walks the entry's chain, fills in what it found and tells its faults.
ChainWalk examine(FaceView face, DiskEntry& entry, unsigned face_number,
                  std::vector<DiskFault>* faults) {
  const ChainWalk walk = walk_chain(face, entry.first_block);
  entry.blocks = walk.count;
  entry.sectors = 0;
  entry.size = 0;
  for (unsigned step = 0; step < walk.count; ++step) {
    for (unsigned index = 0; index < walk.steps[step].sectors; ++index) {
      ++entry.sectors;
      entry.size +=
          static_cast<std::uint32_t>(sector_bytes(walk, step, index, entry.last_sector_bytes));
    }
  }
  // A chain fault hides the count check, so examine tells at most one fault per file.
  const std::optional<DiskFault> fault =
      walk.fault ? walk.fault : count_fault(walk, entry.last_sector_bytes);
  if (fault) {
    entry.damaged = true;
    if (faults) {
      DiskFault told = *fault;
      told.face = face_number;
      told.entry = entry.index;
      faults->push_back(told);
    }
  }
  return walk;
}

}  // namespace

FaceListing list_face(FaceView face, unsigned face_number) {
  FaceListing listing;
  std::memcpy(listing.label.data(), face.sector(kSystemTrack, kLabelSector), kLabelSize);
  for (unsigned block = 0; block < kBlocks; ++block) {
    if (!is_system_block(block) && face.fat_entry(block) == kFatFree) ++listing.free_blocks;
  }
  // The directory index of the first file met in each block.
  constexpr unsigned kNobody = kEntries;
  std::array<unsigned, kBlocks> owner;
  // kNobody is 112, one past the last directory index, so it can't be mistaken for a file.
  owner.fill(kNobody);
  for (unsigned index = 0; index < kEntries; ++index) {
    const std::uint8_t* bytes = face.entry(index);
    if (bytes[0] == kEntryUnused || bytes[0] == kEntryDeleted) continue;
    DiskEntry entry = decode_entry(bytes, index);
    const ChainWalk walk = examine(face, entry, face_number, &listing.faults);
    for (unsigned step = 0; step < walk.count; ++step) {
      const unsigned block = walk.steps[step].block;
      if (owner[block] == kNobody) {
        owner[block] = index;
        continue;
      }
      // The later file in the directory is the one blamed and marked damaged; the first owner's
      // entry is left as it is.
      DiskFault fault = fault_at(DiskFaultKind::shared_block, block);
      fault.face = face_number;
      fault.entry = index;
      fault.other_entry = owner[block];
      listing.faults.push_back(fault);
      entry.damaged = true;
    }
    // Added last, since push_back copies the entry and a damage mark set afterwards would be lost.
    listing.entries.push_back(entry);
  }
  return listing;
}

ImageListing list_image(const std::uint8_t* image, std::size_t size) {
  ImageListing listing;
  const std::optional<unsigned> faces = face_count(size);
  if (!faces) {
    DiskFault fault{DiskFaultKind::wrong_image_size};
    fault.value = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    listing.faults.push_back(fault);
    return listing;
  }
  for (unsigned face = 0; face < *faces; ++face) {
    listing.faces.push_back(list_face(FaceView::of_image(image, face), face));
    // Refers into the face's own list, a different vector from the one being grown, so the insert
    // can't invalidate it.
    const std::vector<DiskFault>& faults = listing.faces.back().faults;
    listing.faults.insert(listing.faults.end(), faults.begin(), faults.end());
  }
  return listing;
}

std::vector<std::uint8_t> read_file(FaceView face, const DiskEntry& entry,
                                    std::vector<DiskFault>* faults, unsigned face_number) {
  // examine writes to the entry it gets, so a copy takes the counts and the caller's entry stays
  // as it was.
  DiskEntry walked = entry;
  examine(face, walked, face_number, faults);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(walked.size);
  for_each_file_sector(face, entry, [&bytes](const std::uint8_t* sector, std::size_t size) {
    bytes.insert(bytes.end(), sector, sector + size);
  });
  return bytes;
}

}  // namespace morvelan::disk
