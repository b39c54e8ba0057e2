// Writing a face of a disk image held in memory as the machines' DOS does: formatting a
// blank, adding a file, deleting one as KILL does.
//
// What the DOS was seen to do, and what this does too:
// - DSKINI fills every sector outside track 20 with E5, writes the label as 8 characters
//   then zeros, a FAT of free blocks with 40 and 41 (track 20) and 160-254 reserved, and a
//   directory of FF.
// - Each time it writes the FAT it writes bytes 161-255 as 00, and the MO6's DOS marks
//   blocks 80-159 reserved.
// - A file's first block is the first free one going out from track 20, the tracks below
//   first: track 19, 18, 21, 17, 22, 16, 23 ... (the lower block of a track first); its next
//   blocks follow upwards, the next free block above the last one, else the first free one
//   in that same order.
// - A new entry takes the first unused or deleted place of the directory; its comment is 00
//   and seven blanks, its date day, month, year or zeros.
// - KILL sets the entry's first byte to 00 and its blocks free; the sectors stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cassette/block_format.h"
#include "disk/disk_layout.h"
#include "disk/disk_reader.h"

namespace morvelan::disk {

// Formats the 327,680 bytes at `face` as DSKINI does (both DOS write the same blank); the
// label is cut to 8 bytes and padded with blanks, as given (the caller upper-cases it).
void format_face(std::uint8_t* face, std::string_view label);

struct NewFile {
  // Name, extension, kind and mode as in a tape's header (the second mode byte unused).
  cassette::HeaderRecord header;
  const std::uint8_t* data = nullptr;  // in its disk form (see content_form.h)
  std::size_t size = 0;
  std::optional<DiskDate> date;  // none: zeros, as the MO6 writes
};

enum class AddOutcome { added, name_exists, directory_full, disk_full };

struct AddResult {
  AddOutcome outcome;
  unsigned entry = 0;  // its place in the directory
  unsigned first_block = 0;
  unsigned blocks = 0;       // what it takes (also told when it does not fit)
  unsigned free_blocks = 0;  // what there was, with those of a file it replaces
};

// The blocks a file of `size` bytes takes (an empty file takes one sector of one block).
unsigned blocks_for(std::size_t size);

// Adds a file to a face for `dos`. A file of the same name is replaced when `replace`, else
// the face is left as it was, as it is when the file or its entry does not fit.
AddResult add_file(std::uint8_t* face, Dos dos, const NewFile& file, bool replace = false);

// The directory place of the live file named as `name` (name and extension of a header).
std::optional<unsigned> find_file(FaceView face, const cassette::HeaderRecord& name);

// Deletes the file at directory place `entry` as KILL does; its blocks are freed as far as
// its chain holds (none of another file's, none reserved). False when no file is there.
bool delete_entry(std::uint8_t* face, Dos dos, unsigned entry);

}  // namespace morvelan::disk
