// The layout of a disk image (".fd") as the machines' DOS writes it.
//
// A face is 80 tracks of 16 sectors of 256 bytes, sectors in order and numbered from 1; a
// second face (the DOS's drive 1) follows the first in the file. Track 20 is the system's:
// sector 1 the label, sector 2 the FAT, sectors 3 to 16 the directory. The rest is cut into
// blocks of half a track: block b is track b / 2, sectors 1-8 when b is even, 9-16 when odd.
//
// FAT: byte 0 is 00, byte b + 1 describes block b: FF free, FE reserved (blocks 40 and 41,
// track 20), 00-9F the next block of a file, C0 + n the last block of a file with n sectors
// used. Each sector of a file carries 255 of its bytes (the 256th is 00); the last sector
// the count that the directory entry gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelan::disk {

constexpr std::size_t kSectorSize = 256;
constexpr unsigned kSectorsPerTrack = 16;
constexpr unsigned kTracks = 80;
constexpr std::size_t kFaceSize = kTracks * kSectorsPerTrack * kSectorSize;  // 327,680
constexpr unsigned kMaxFaces = 2;
constexpr std::size_t kMaxImageSize = kMaxFaces * kFaceSize;

constexpr unsigned kSystemTrack = 20;
constexpr unsigned kLabelSector = 1;
constexpr unsigned kFatSector = 2;
constexpr unsigned kFirstDirectorySector = 3;
constexpr unsigned kDirectorySectors = 14;
constexpr std::size_t kEntrySize = 32;
constexpr unsigned kEntries = kDirectorySectors * (kSectorSize / kEntrySize);  // 112
constexpr std::size_t kLabelSize = 8;

constexpr unsigned kBlocks = kTracks * 2;  // 160 blocks a face
constexpr unsigned kSectorsPerBlock = kSectorsPerTrack / 2;
constexpr std::size_t kFileBytesPerSector = kSectorSize - 1;  // 255
constexpr unsigned kSystemBlock = kSystemTrack * 2;           // 40 and 41
constexpr std::size_t kMaxFileSize = kBlocks * kSectorsPerBlock * kFileBytesPerSector;

// FAT values.
constexpr std::uint8_t kFatFree = 0xFF;
constexpr std::uint8_t kFatReserved = 0xFE;
constexpr std::uint8_t kFatLastBlock = 0xC0;  // + the sectors used in the block
// Directory: the first byte of an entry never used, and of a deleted one.
constexpr std::uint8_t kEntryUnused = 0xFF;
constexpr std::uint8_t kEntryDeleted = 0x00;
// What formatting leaves in every sector outside track 20.
constexpr std::uint8_t kFormatFill = 0xE5;

// The two DOS measured: the MO6's (BASIC 128) uses blocks 0-79 only and marks the others
// reserved in the FAT when it first writes it; the TO8's (BASIC 512) uses all 160. The MO5
// is taken to use the MO6's, the other TO models the TO8's.
enum class Dos { mo, to };

constexpr unsigned usable_blocks(Dos dos) {
  return dos == Dos::mo ? kBlocks / 2 : kBlocks;
}

constexpr bool is_system_block(unsigned block) {
  return block == kSystemBlock || block == kSystemBlock + 1;
}

// Where a sector is in a face: ((track x 16) + sector - 1) x 256, sectors from 1.
constexpr std::size_t sector_offset(unsigned track, unsigned sector) {
  return (static_cast<std::size_t>(track) * kSectorsPerTrack + sector - 1) * kSectorSize;
}

// The track and sector of sector `index` (0-7) of block `block`.
struct SectorAddress {
  unsigned track;
  unsigned sector;
};
constexpr SectorAddress block_sector(unsigned block, unsigned index) {
  return {block / 2, (block % 2) * kSectorsPerBlock + index + 1};
}

}  // namespace morvelan::disk
