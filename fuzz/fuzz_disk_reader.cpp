// The disk reader over hostile faces: it never crashes nor reads out of bounds nor hangs,
// and what it tells holds together: each file reads as many bytes as its entry says, no
// more than a disk holds; each fault names a live file; a file added to the face (when it
// fits) reads back as given and deleting it frees its blocks.
//
// The input's first 4096 bytes are laid over track 20 (label, FAT, directory) of a face
// holding three files, so that short inputs reach every corner of the structure; the rest
// over the sectors from track 0. An input of a face's size or more is taken as the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "disk/disk_reader.h"
#include "disk/disk_writer.h"

namespace {

namespace disk = morvelan::disk;
using Bytes = std::vector<std::uint8_t>;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_disk_reader: %s\n", what);
  std::abort();
}

Bytes base_face() {
  Bytes face(disk::kFaceSize);
  disk::format_face(face.data(), "FUZZ");
  const std::size_t sizes[] = {100, 5000, 10};
  const char* names[] = {"A", "B", "C"};
  for (unsigned i = 0; i < 3; ++i) {
    const Bytes bytes(sizes[i], static_cast<std::uint8_t>('a' + i));
    const disk::NewFile file{morvelan::cassette::HeaderRecord::make(names[i], "BAS"), bytes.data(),
                             bytes.size(), std::nullopt};
    disk::add_file(face.data(), disk::Dos::to, file);
  }
  return face;
}

void read_face(Bytes& face) {
  const disk::FaceView view(face.data());
  const disk::FaceListing listing = disk::list_face(view);
  for (const disk::DiskFault& fault : listing.faults) {
    check(fault.entry < disk::kEntries, "a fault naming no directory place");
    bool live = false;
    for (const disk::DiskEntry& entry : listing.entries) live |= entry.index == fault.entry;
    check(live, "a fault naming a file not listed");
  }
  for (const disk::DiskEntry& entry : listing.entries) {
    const Bytes bytes = disk::read_file(view, entry);
    check(bytes.size() == entry.size, "a file read other than its listed size");
    check(bytes.size() <= disk::kMaxFileSize, "a file larger than a disk");
    check(entry.blocks <= disk::kBlocks, "more blocks than a face has");
  }
  // Writing onto it: a file that fits reads back as given.
  for (const disk::Dos dos : {disk::Dos::mo, disk::Dos::to}) {
    Bytes copy = face;
    const Bytes bytes(3000, 0x42);
    const disk::NewFile file{morvelan::cassette::HeaderRecord::make("NEW", "BIN", 2, 0),
                             bytes.data(), bytes.size(), std::nullopt};
    const disk::AddResult added = disk::add_file(copy.data(), dos, file, true);
    if (added.outcome != disk::AddOutcome::added) {
      check(added.outcome != disk::AddOutcome::name_exists, "a replacement refused for its name");
      continue;
    }
    const disk::FaceView written(copy.data());
    for (const disk::DiskEntry& entry : disk::list_face(written).entries) {
      if (entry.index != added.entry) continue;
      check(disk::read_file(written, entry) == bytes, "an added file read back otherwise");
    }
    const unsigned free_before = disk::free_blocks(written, dos);
    check(disk::delete_entry(copy.data(), dos, added.entry), "an added file not deleted");
    check(disk::free_blocks(disk::FaceView(copy.data()), dos) >= free_before,
          "a deletion that took blocks");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Bytes base = base_face();
  if (size >= disk::kFaceSize) {
    // A copy of exactly the image, so that reading past it is caught.
    const Bytes image(data, data + size);
    const disk::ImageListing listing = disk::list_image(image.data(), image.size());
    check(listing.faces.size() == disk::face_count(size).value_or(0), "faces miscounted");
    for (unsigned face = 0; face < listing.faces.size(); ++face) {
      Bytes copy(image.begin() + face * disk::kFaceSize,
                 image.begin() + (face + 1) * disk::kFaceSize);
      read_face(copy);
    }
    return 0;
  }
  Bytes face = base;
  const std::size_t system = std::min<std::size_t>(size, 16 * disk::kSectorSize);
  std::memcpy(face.data() + disk::sector_offset(disk::kSystemTrack, 1), data, system);
  std::memcpy(face.data(), data + system, size - system);
  read_face(face);
  return 0;
}
