/*
 * Reads a disk image whole, checks its size, lists it and serves its files as a stream of tape
 * blocks. open_disk_input() runs these steps in order, reports the faults of the listing and hands
 * image and listing to a DiskTape. A reader then pulls bytes through DiskTape's Source, which has
 * stage_next() frame one block whenever the last one is used up. Framing also records the tape
 * offset at which each file begins; place() and file_info() look files up by that offset, so they
 * find only files already framed.
 */
#include "driver/disk_input.h"

#include <cstdio>
#include <utility>

#include "disk/content_form.h"
#include "driver/messages.h"
#include "driver/naming.h"

namespace morvelan::driver {

namespace {

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

// Keeps the low byte only, so 0x1C5 gives "0xC5"; the four characters and the closing null fit the
// eight-byte buffer.
std::string hex_byte(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value & 0xFF));
  return text;
}

// Searches by the index an entry carries, which is what a fault refers to, and not by its position
// in the list. Gives nullptr when no listed entry has that index.
const disk::DiskEntry* entry_at(const disk::FaceListing& face, unsigned index) {
  for (const disk::DiskEntry& entry : face.entries) {
    if (entry.index == index) return &entry;
  }
  return nullptr;
}

// When the listing has no such face or entry the name is empty, and the fault's message can still
// be made.
std::string entry_name(const disk::ImageListing& listing, unsigned face, unsigned index) {
  if (face >= listing.faces.size()) return {};
  const disk::DiskEntry* entry = entry_at(listing.faces[face], index);
  return entry != nullptr ? extracted_name(entry_header(*entry)) : std::string();
}

// Reads up to the first zero byte, shows each byte outside printable ASCII as '?', then drops
// trailing spaces: "GAMES" padded with three spaces gives "GAMES".
std::string label_text(const std::array<std::uint8_t, disk::kLabelSize>& label) {
  std::string text;
  for (const std::uint8_t byte : label) {
    if (byte == 0) break;
    text += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The files of an image framed as a tape, one block at a time.
class DiskTape final : public TapeInput {
 public:
  DiskTape(std::unique_ptr<platform::InputFile> file, std::vector<std::uint8_t> image,
           disk::ImageListing listing, cassette::Family family)
      : file_(std::move(file)),
        image_(std::move(image)),
        listing_(std::move(listing)),
        family_(family),
        source_(*this) {
    // Files are queued face by face, in the order of the listing. UINT64_MAX marks one whose
    // header block is not framed yet, so that no lookup by offset takes it.
    for (unsigned face = 0; face < listing_.faces.size(); ++face) {
      for (std::size_t at = 0; at < listing_.faces[face].entries.size(); ++at)
        files_.push_back({face, at, UINT64_MAX});
    }
  }

  cassette::ByteSource& bytes() override { return source_; }
  std::string place(std::uint64_t offset) const override {
    // The blocks are framed here and sound: a fault in them can only be one of the file's
    // content, named by its file.
    for (std::size_t at = files_.size(); at-- > 0;) {
      // Searching from the back finds the last file that starts at or before the offset: with
      // files at 0 and 900, offset 950 belongs to the second and 899 to the first.
      if (files_[at].offset <= offset && files_[at].offset != UINT64_MAX)
        return format_message(_("face %s, %s"),
                              {number(files_[at].face), extracted_name(header_of(files_[at]))});
    }
    return TapeInput::place(offset);
  }
  void report_read_fault(const std::string& /*name*/, Diagnostics& /*diagnostics*/) const override {
    // The image was read whole before its first block was framed.
  }
  const platform::InputFile& file() const override { return *file_; }
  std::optional<FileOnMedium> file_info(const cassette::TapeFile& file) const override {
    // The file framed last at or before its header block (whose offset the reader may
    // count past the leader).
    for (std::size_t at = files_.size(); at-- > 0;) {
      const OnDisk& on_disk = files_[at];
      if (on_disk.offset == UINT64_MAX || on_disk.offset > file.offset) continue;
      const disk::DiskEntry& entry = entry_of(on_disk);
      return FileOnMedium{"fd" + number(on_disk.face), entry.blocks, entry.damaged};
    }
    return std::nullopt;
  }

 private:
  struct OnDisk {
    unsigned face;
    std::size_t entry;     // in its face's listing
    std::uint64_t offset;  // of its header block on the tape, once framed
  };

  class Source final : public cassette::ByteSource {
   public:
    explicit Source(DiskTape& tape) : tape_(tape) {}
    // Fills the buffer across block borders, staging a new block only when the last is wholly
    // handed out. A count below the capacity therefore means that the tape has ended. The result
    // is true even then, since the image is already in memory.
    bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
      got = 0;
      while (got < capacity) {
        if (tape_.staged_at_ == tape_.staged_ && !tape_.stage_next()) break;
        const std::size_t take = std::min(capacity - got, tape_.staged_ - tape_.staged_at_);
        std::copy(tape_.block_ + tape_.staged_at_, tape_.block_ + tape_.staged_at_ + take,
                  buffer + got);
        tape_.staged_at_ += take;
        // position_ counts the bytes handed out, so when a block is used up it equals the offset
        // at which the next one begins. stage_next() records it as a file's start.
        tape_.position_ += take;
        got += take;
      }
      return true;
    }

   private:
    DiskTape& tape_;
  };

  const disk::DiskEntry& entry_of(const OnDisk& on_disk) const {
    return listing_.faces[on_disk.face].entries[on_disk.entry];
  }
  cassette::HeaderRecord header_of(const OnDisk& on_disk) const {
    return entry_header(entry_of(on_disk));
  }

  // Frames the next block into block_; false at the tape's end.
  bool stage_next() {
    // Each call gives one block of a file: its header, then its data blocks, then its end block.
    // An empty file goes straight from header to end. If a data block carries P bytes, content of
    // 2P + 1 bytes makes three data blocks, the last of one byte.
    staged_at_ = 0;
    staged_ = 0;
    if (in_file_ && content_at_ < content_.size()) {
      const std::size_t size =
          std::min(cassette::framing_of(family_).data_payload, content_.size() - content_at_);
      staged_ = cassette::frame_block(cassette::BlockKind::data, content_.data() + content_at_,
                                      size, block_, family_);
      content_at_ += size;
      return true;
    }
    if (in_file_) {
      in_file_ = false;
      staged_ = cassette::frame_block(cassette::BlockKind::end, nullptr, 0, block_, family_);
      return true;
    }
    if (next_ >= files_.size()) return false;
    OnDisk& on_disk = files_[next_++];
    on_disk.offset = position_;
    const disk::DiskEntry& entry = entry_of(on_disk);
    const disk::FaceView face = disk::FaceView::of_image(image_.data(), on_disk.face);
    // The content is converted whole before the header goes out and takes the place of the
    // previous file's, so the tape form of only one file is held at a time.
    const std::vector<std::uint8_t> stored = disk::read_file(face, entry);
    content_ = disk::to_tape_form(entry.kind, entry.mode, stored.data(), stored.size());
    content_at_ = 0;
    in_file_ = true;
    staged_ = cassette::frame_header_block(entry_header(entry), block_, family_);
    return true;
  }

  std::unique_ptr<platform::InputFile> file_;
  std::vector<std::uint8_t> image_;
  disk::ImageListing listing_;
  cassette::Family family_;
  // Refers back to this object, so a DiskTape must stay where it was built; open_disk_input()
  // keeps it behind a pointer.
  Source source_;
  std::vector<OnDisk> files_;
  std::size_t next_ = 0;  // the next of files_ to frame
  bool in_file_ = false;
  std::vector<std::uint8_t> content_;  // the tape form of the file being framed
  std::size_t content_at_ = 0;
  std::uint8_t block_[cassette::kMaxBlockSize] = {};
  std::size_t staged_ = 0;
  std::size_t staged_at_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace

disk::Dos dos_of(const Options& options) {
  return cassette::family_of(options.model) == cassette::Family::mo ? disk::Dos::mo : disk::Dos::to;
}

bool read_disk_image(platform::InputFile& file, const std::string& name,
                     std::vector<std::uint8_t>& image, Diagnostics& diagnostics) {
  // One byte more than the largest image, to tell a larger file without reading it all.
  image.assign(disk::kMaxImageSize + 1, 0);
  std::size_t size = 0;
  // A read may give fewer bytes than asked, so reading goes on until one gives none or the buffer
  // is full. A full buffer means that 655,361 bytes came in, one too many for two faces.
  for (;;) {
    std::size_t got = 0;
    if (const platform::Fault fault = file.read(image.data() + size, image.size() - size, got);
        fault != platform::Fault::none) {
      diagnostics.file_fault(name, fault);
      return false;
    }
    if (got == 0) break;
    size += got;
    if (size == image.size()) break;
  }
  if (!disk::face_count(size)) {
    diagnostics.file_error(
        name, size > disk::kMaxImageSize
                  ? format_message(_("not a disk image: more than %s bytes (two faces)"),
                                   {number(disk::kMaxImageSize)})
                  : format_message(P_("not a disk image: %s byte, where a face is %s",
                                      "not a disk image: %s bytes, where a face is %s", size),
                                   {number(size), number(disk::kFaceSize)}));
    return false;
  }
  // Cuts off the part of the buffer that was not filled, so that the vector's length is the
  // image's size.
  image.resize(size);
  return true;
}

// Lays the entry out as a tape header: name from byte 0, extension from byte 8, kind in byte 11
// and the mode in both 12 and 13. Value initialisation leaves zero in whatever is not set.
cassette::HeaderRecord entry_header(const disk::DiskEntry& entry) {
  cassette::HeaderRecord header{};
  std::copy(entry.name.begin(), entry.name.end(), header.bytes.begin());
  std::copy(entry.extension.begin(), entry.extension.end(), header.bytes.begin() + 8);
  header.bytes[11] = entry.kind;
  header.bytes[12] = entry.mode;
  header.bytes[13] = entry.mode;
  return header;
}

std::string disk_fault_text(const disk::DiskFault& fault, const disk::ImageListing& listing) {
  using disk::DiskFaultKind;
  std::string what;
  // The first two kinds return at once with a message of their own, without track or sector. The
  // others only fill `what`, and the return after the switch puts face, file, track and sector
  // before it.
  switch (fault.kind) {
    case DiskFaultKind::wrong_image_size:
      return format_message(_("not a disk image: %s bytes, where a face is %s"),
                            {number(fault.value), number(disk::kFaceSize)});
    case DiskFaultKind::first_block_past_disk:
      return format_message(
          _("face %s, %s: its first block %s is past the disk"),
          {number(fault.face), entry_name(listing, fault.face, fault.entry), number(fault.value)});
    case DiskFaultKind::chain_loop:
      what = format_message(_("its chain of blocks comes back to block %s"), {number(fault.block)});
      break;
    case DiskFaultKind::chain_into_free:
      what = format_message(_("its chain of blocks runs into block %s, which is free"),
                            {number(fault.block)});
      break;
    case DiskFaultKind::chain_into_reserved:
      what = format_message(_("its chain of blocks runs into block %s, which is reserved"),
                            {number(fault.block)});
      break;
    case DiskFaultKind::chain_past_disk:
      what = format_message(_("the FAT byte %s of block %s names no block"),
                            {hex_byte(fault.value), number(fault.block)});
      break;
    case DiskFaultKind::last_count_over_8:
      what = format_message(_("its last block %s says %s sectors (8 at most)"),
                            {number(fault.block), number(fault.value)});
      break;
    case DiskFaultKind::last_block_empty:
      what = format_message(_("its last block %s uses no sector"), {number(fault.block)});
      break;
    case DiskFaultKind::byte_count_over_255:
      what =
          format_message(_("its last sector says %s bytes (255 at most)"), {number(fault.value)});
      break;
    case DiskFaultKind::last_sector_empty:
      what = _("its last sector holds no byte");
      break;
    // Both entries are looked up on the fault's one face.
    case DiskFaultKind::shared_block:
      what =
          format_message(_("block %s is also a block of %s"),
                         {number(fault.block), entry_name(listing, fault.face, fault.other_entry)});
      break;
  }
  return format_message(_("face %s, %s, track %s, sector %s: %s"),
                        {number(fault.face), entry_name(listing, fault.face, fault.entry),
                         number(fault.track), number(fault.sector), what});
}

std::unique_ptr<TapeInput> open_disk_input(std::unique_ptr<platform::InputFile> file,
                                           const std::string& name, const Options& options,
                                           Diagnostics& diagnostics) {
  std::vector<std::uint8_t> image;
  if (!read_disk_image(*file, name, image, diagnostics)) return nullptr;
  disk::ImageListing listing = disk::list_image(image.data(), image.size());
  // A fault sets the exit status to 1 but does not stop the input: the tape is still given, with
  // the files that were listed. This has to come before the listing is moved away below.
  for (const disk::DiskFault& fault : listing.faults)
    diagnostics.file_error(name, disk_fault_text(fault, listing));
  if (options.verbose) {
    for (unsigned at = 0; at < listing.faces.size(); ++at) {
      const disk::FaceView face = disk::FaceView::of_image(image.data(), at);
      // The count of free blocks is asked for a given DOS, so the one recognised on the face
      // itself comes before that of -m.
      const disk::Dos dos = disk::written_by(face).value_or(dos_of(options));
      const unsigned free = disk::free_blocks(face, dos);
      diagnostics.note(
          format_message(P_("%s: face %s: label '%s', %s block free (%s bytes)",
                            "%s: face %s: label '%s', %s blocks free (%s bytes)", free),
                         {name, number(at), label_text(listing.faces[at].label), number(free),
                          number(static_cast<std::uint64_t>(free) * disk::kSectorsPerBlock *
                                 disk::kFileBytesPerSector)}));
      for (const disk::DiskEntry& entry : listing.faces[at].entries) {
        if (!entry.date) continue;
        char date[16];
        std::snprintf(date, sizeof date, "%02u/%02u/%02u", static_cast<unsigned>(entry.date->day),
                      static_cast<unsigned>(entry.date->month),
                      static_cast<unsigned>(entry.date->year));
        diagnostics.note(
            format_message(_("%s: face %s: %s dated %s (day/month/year)"),
                           {name, number(at), extracted_name(entry_header(entry)), date}));
      }
    }
  }
  return std::make_unique<DiskTape>(std::move(file), std::move(image), std::move(listing),
                                    cassette::family_of(options.model));
}

}  // namespace morvelan::driver
