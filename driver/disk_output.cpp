/*
 * Makes a new disk image from FILEs, or adds files to an existing one or deletes them from it. For
 * the first two, gather_files() packs each FILE to a tape in memory, reads that tape back and
 * turns its files into disk form, and add_all() places them on a face held in memory. A change to
 * an existing image starts with read_for_change() and ends with replace_image(), which refuses
 * when the image was altered in between. Each command is all or nothing: problems are reported as
 * they are found, and the image is committed only if every step succeeded.
 */
#include "driver/disk_output.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cassette/tape_reader.h"
#include "disk/content_form.h"
#include "disk/disk_layout.h"
#include "disk/disk_reader.h"
#include "disk/disk_writer.h"
#include "driver/disk_input.h"
#include "driver/file_packing.h"
#include "driver/file_streams.h"
#include "driver/input_kind.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "driver/program_packing.h"
#include "driver/stream_output.h"
#include "driver/tape_input.h"
#include "driver/tape_listing.h"
#include "platform/files.h"
#include "platform/listing.h"

namespace morvelan::driver {

namespace {

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

// The most tape that the files of one FILE may take: more than a disk's two faces can hold
// in any form, so that more is "does not fit" without being kept.
constexpr std::size_t kMaxTapeOfFile = 2 * disk::kMaxImageSize;

// The tape of one FILE, in memory up to kMaxTapeOfFile bytes.
class MemoryTape final : public cassette::ByteSink, public cassette::ByteSource {
 public:
  // Takes a write whole or not at all. The subtraction cannot wrap, since bytes_ never grows past
  // the limit of 1,310,720 bytes. The flag lets gather_files() tell a tape that grew too large
  // from another failure.
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    if (size > kMaxTapeOfFile - bytes_.size()) {
      too_large_ = true;
      return false;
    }
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }
  // Goes on from where the last read stopped; at the end `got` is 0 and the result is still true.
  [[nodiscard]] bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    got = std::min(capacity, bytes_.size() - read_at_);
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(read_at_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(read_at_ + got), buffer);
    read_at_ += got;
    return true;
  }
  bool too_large() const { return too_large_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t read_at_ = 0;
  bool too_large_ = false;
};

// A file to put on the disk: its header as on the tape, its bytes in tape form.
struct TapeFileOfFile {
  cassette::HeaderRecord header;
  std::vector<std::uint8_t> payload;
};

// The files of a tape read back, each whole; a fault of the tape is an error of FILE.
class Gatherer final : public TapeWalker {
 public:
  // Keeps references only, so the FILE's name, the diagnostics and the list must outlive it.
  Gatherer(const std::string& file, Diagnostics& diagnostics, std::vector<TapeFileOfFile>& files)
      : file_(file), diagnostics_(diagnostics), files_(files) {}
  bool failed() const { return failed_; }

 private:
  void file_started(const cassette::TapeFile& file) override {
    files_.push_back({file.header, {}});
  }
  // Data goes to the file started last; a block that comes before any header has no file and is
  // dropped.
  void data(const std::uint8_t* payload, std::size_t size) override {
    if (!files_.empty())
      files_.back().payload.insert(files_.back().payload.end(), payload, payload + size);
  }
  void file_ended(const cassette::TapeFile& file, const cassette::TapeFileEnd& /*end*/,
                  bool sound) override {
    // A damaged file stays in the list, but failed() makes gather_files() leave out every file of
    // that tape.
    if (sound) return;
    failed_ = true;
    diagnostics_.file_error(file_, format_message(_("%s is damaged on the tape: not put on a disk"),
                                                  {extracted_name(file.header)}));
  }
  void fault_found(const std::string& text) override {
    failed_ = true;
    diagnostics_.file_error(file_, text);
  }

  const std::string& file_;
  Diagnostics& diagnostics_;
  std::vector<TapeFileOfFile>& files_;
  bool failed_ = false;
};

// A header's name as a disk holds it: the tape's header-name rules, a to z upper case.
cassette::HeaderRecord disk_name(cassette::HeaderRecord header) {
  // Covers name and extension, 8 and 3 bytes, and leaves kind and mode alone: "hello   bas"
  // becomes "HELLO   BAS".
  for (std::size_t at = 0; at < 11; ++at) {
    std::uint8_t& c = header.bytes[at];
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
  }
  return header;
}

// Compares the 11 bytes of name and extension, not kind or mode. Case counts, so both headers must
// have been through disk_name().
bool same_name(const cassette::HeaderRecord& a, const cassette::HeaderRecord& b) {
  return std::equal(a.bytes.begin(), a.bytes.begin() + 11, b.bytes.begin());
}

// One file to add, with the FILE it comes from.
struct Addition {
  cassette::HeaderRecord header;
  std::vector<std::uint8_t> disk_form;
  std::optional<disk::DiskDate> date;
  std::string from;  // the FILE
};

// Reads every FILE into the files to add; false (said) when one fails or two files have one
// name. `also` is called with each FILE's open input (who may read the image).
template <typename Also>
bool gather_files(const Options& options, Diagnostics& diagnostics, std::vector<Addition>& out,
                  Also&& also) {
  // Every kind of FILE as the tape files it makes, for the disk's family: the DOS of -m.
  PackRun run(options, cassette::family_of(options.model));
  const bool dated = dos_of(options) == disk::Dos::to;
  bool whole = true;
  // A failing FILE does not stop the loop; the others are still read, so that one run reports the
  // problems of all.
  for (const std::string& file : options.operands) {
    platform::InputFile input;
    if (!open_program(file, input, &diagnostics)) {
      whole = false;
      continue;
    }
    // Has to come before close(), because the callbacks take the attributes of an open input.
    // pack_file() is given the name, not this input.
    also(input);
    MemoryTape tape;
    input.close();
    const PackOutcome outcome = pack_file(file, run, tape, &diagnostics);
    // output_failed alone does not say why; the tape's flag shows that its limit was the cause.
    if (outcome == PackOutcome::output_failed && tape.too_large())
      diagnostics.file_error(file, _("does not fit on a disk"));
    if (outcome != PackOutcome::packed) {
      whole = false;
      continue;
    }
    std::vector<TapeFileOfFile> files;
    Gatherer gatherer(file, diagnostics, files);
    const cassette::TapeSummary summary = cassette::read_tape(tape, gatherer);
    if (!summary.read_ok || gatherer.failed()) {
      whole = false;
      continue;
    }
    std::optional<disk::DiskDate> date;
    platform::CalendarDay day;
    // Only the TO DOS gets a date here, and the operand "-" is not asked for one. The year keeps
    // two digits: 1987 becomes 87. When the day cannot be had, the file is added undated.
    if (dated && file != "-" && platform::modification_day(file, day))
      date =
          disk::DiskDate{static_cast<std::uint8_t>(day.day), static_cast<std::uint8_t>(day.month),
                         static_cast<std::uint8_t>(day.year % 100)};
    for (TapeFileOfFile& tape_file : files) {
      const cassette::HeaderRecord header = disk_name(tape_file.header);
      const std::string name = extracted_name(header);
      // `out` holds the files of earlier FILEs and those already taken from this one, so both
      // sorts of clash are found. The clashing file still joins the list, which changes nothing:
      // `whole` is now false, and the callers then write no image.
      for (const Addition& earlier : out) {
        if (!same_name(earlier.header, header)) continue;
        diagnostics.file_error(
            file,
            earlier.from == file
                ? format_message(_("two files named %s: a disk holds one of each name"), {name})
                : format_message(_("%s: a file of this name comes from %s too"),
                                 {name, earlier.from}));
        whole = false;
      }
      if (tape_file.payload.size() > disk::kMaxFileSize) {
        diagnostics.file_error(file, format_message(_("%s does not fit on a disk"), {name}));
        whole = false;
        continue;
      }
      out.push_back({header,
                     disk::to_disk_form(header.type(), header.mode(), tape_file.payload.data(),
                                        tape_file.payload.size()),
                     date, file});
    }
  }
  // --only: a name that took no file of any tape is an error.
  if (!check_selection(run, diagnostics)) whole = false;
  return whole;
}

// Puts `files` on `face`; false (said, naming the FILE) when one does not fit or has a name
// already there (unless `replace`).
bool add_all(std::uint8_t* face, disk::Dos dos, const std::vector<Addition>& files, bool replace,
             const std::string& image, Diagnostics& diagnostics) {
  // Goes on after a failure, so that each file that cannot be placed is reported. Other files may
  // by then be on the face, so a caller must discard the face when this gives false.
  bool whole = true;
  for (const Addition& file : files) {
    disk::NewFile added;
    added.header = file.header;
    added.data = file.disk_form.data();
    added.size = file.disk_form.size();
    added.date = file.date;
    const disk::AddResult result = disk::add_file(face, dos, added, replace);
    const std::string name = extracted_name(file.header);
    switch (result.outcome) {
      case disk::AddOutcome::added:
        break;
      case disk::AddOutcome::name_exists:
        diagnostics.file_error(
            file.from,
            format_message(_("%s is already on %s (use -f to replace it)"), {name, image}));
        whole = false;
        break;
      case disk::AddOutcome::directory_full:
        diagnostics.file_error(file.from,
                               format_message(_("%s: the directory of %s is full (%s files)"),
                                              {name, image, number(disk::kEntries)}));
        whole = false;
        break;
      case disk::AddOutcome::disk_full:
        diagnostics.file_error(
            file.from,
            format_message(
                P_("%s does not fit on %s: it takes %s block, %s are free",
                   "%s does not fit on %s: it takes %s blocks, %s are free", result.blocks),
                {name, image, number(result.blocks), number(result.free_blocks)}));
        whole = false;
        break;
    }
  }
  return whole;
}

// The label of a new image: --label, else the image's base name, upper case, 8 at most.
std::string label_of(const Options& options) {
  std::string label;
  // --label keeps its dots, but a label taken from the image's path loses the directory and all
  // from the first dot: "out/Games.v2.fd" gives "GAMES".
  if (options.label) {
    label = *options.label;
  } else {
    std::size_t start = options.output.size();
    while (start > 0 && !platform::ends_directory(options.output[start - 1])) --start;
    label = options.output.substr(start);
    const std::size_t dot = label.find('.');
    if (dot != std::string::npos) label.resize(dot);
  }
  for (char& c : label) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Bytes outside printable ASCII become '_' one by one, so a letter that takes two bytes in
    // UTF-8 gives two of them.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '_';
  }
  if (label.size() > disk::kLabelSize) label.resize(disk::kLabelSize);
  return label;
}

// Whether the image `name` exists and holds a file (what -o replaces only with -f).
bool holds_files(const std::string& name) {
  platform::InputFile file;
  if (file.open_for_reading(name) != platform::Fault::none) return false;
  std::vector<std::uint8_t> image;
  std::uint64_t size = 0;
  // The length is checked before any memory is taken, so a file whose size fits no disk image is
  // not loaded, however large.
  if (file.length(size) != platform::Fault::none || !disk::face_count(size)) return false;
  image.resize(size);
  std::size_t at = 0;
  // Reads may come up short, hence the loop; a read of nothing before the end means that the file
  // is shorter than its stated length.
  while (at < image.size()) {
    std::size_t got = 0;
    if (file.read(image.data() + at, image.size() - at, got) != platform::Fault::none || got == 0)
      return false;
    at += got;
  }
  const disk::ImageListing listing = disk::list_image(image.data(), image.size());
  for (const disk::FaceListing& face : listing.faces) {
    if (!face.entries.empty()) return true;
  }
  return false;
}

bool write_image(platform::ImageFile& output, const std::string& name,
                 const std::vector<std::uint8_t>& image, Diagnostics& diagnostics) {
  if (const platform::Fault fault = output.write(image.data(), image.size());
      fault != platform::Fault::none) {
    diagnostics.file_fault(name, fault);
    return false;
  }
  return true;
}

// An image read to be changed: its bytes, who may read it, how it stood when read.
struct ReadImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t attributes = 0;
  // Compared again in replace_image() to notice a change made meanwhile.
  platform::FileStamp stamp;
};

bool read_for_change(const Options& options, ReadImage& image, Diagnostics& diagnostics) {
  platform::InputFile file;
  // The stamp is taken before the bytes are read, so that a change made during the reading shows
  // up later as a different stamp. Taken afterwards, it would match, and the change would be
  // overwritten.
  if (!platform::stamp_file(options.disk, image.stamp)) {
    diagnostics.file_fault(options.disk, platform::Fault::file_not_found);
    return false;
  }
  if (const platform::Fault fault = open_input(options.disk, file);
      fault != platform::Fault::none) {
    diagnostics.file_fault(options.disk, fault);
    return false;
  }
  image.attributes = file.attributes();
  if (!read_disk_image(file, options.disk, image.bytes, diagnostics)) return false;
  // Checked before anything computes an address from the face: an image of one face has only face
  // 0, so face 1 is refused.
  if (options.face >= image.bytes.size() / disk::kFaceSize) {
    diagnostics.file_error(options.disk,
                           format_message(_("the image has no face %s"), {number(options.face)}));
    return false;
  }
  // A damaged face is not written on: its faults are said, and nothing is changed.
  const disk::ImageListing listing = disk::list_image(image.bytes.data(), image.bytes.size());
  bool sound = true;
  for (const disk::DiskFault& fault : listing.faults) {
    // A fault on the other face does not stand in the way, as only the chosen face is changed.
    if (fault.face != options.face) continue;
    diagnostics.file_error(options.disk, disk_fault_text(fault, listing));
    sound = false;
  }
  if (!sound) diagnostics.file_error(options.disk, _("not changed, since its face is damaged"));
  return sound;
}

// The DOS of an image's face: what its FAT says, else -m's.
disk::Dos dos_of_face(const std::vector<std::uint8_t>& image, const Options& options) {
  return disk::written_by(disk::FaceView::of_image(image.data(), options.face))
      .value_or(dos_of(options));
}

// Writes the new version of an image beside it and renames it onto it, under the user's
// turn, once the image is seen as it was read.
bool replace_image(const Options& options, const ReadImage& image,
                   const std::vector<std::uint32_t>& also_from, Diagnostics& diagnostics) {
  platform::ImageFile output;
  if (const platform::Fault fault = output.create(options.disk, image.attributes);
      fault != platform::Fault::none) {
    diagnostics.file_fault(options.disk, fault);
    return false;
  }
  // The new image may hold content from the FILEs too, so their attributes are passed on along
  // with the old image's.
  for (const std::uint32_t attributes : also_from) output.also_made_from(attributes);
  if (!write_image(output, options.disk, image.bytes, diagnostics)) return false;
  // The new version is written in full before the turn is asked for, so that other runs wait only
  // for the check and the rename.
  platform::DirectoryTurn turn;
  const platform::Fault turn_fault = turn.take([&diagnostics]() {
    diagnostics.note(_("waiting for another run of morvelan in this directory..."));
  });
  if (turn_fault != platform::Fault::none) {
    diagnostics.file_fault(options.disk, turn_fault);
    return false;
  }
  platform::FileStamp now;
  // Has to happen within the turn: between an earlier check and commit(), another run could
  // replace the image, and its changes would be lost. A file that can no longer be stamped also
  // counts as changed.
  if (!platform::stamp_file(options.disk, now) || now != image.stamp) {
    diagnostics.file_error(options.disk,
                           _("changed since it was read (another run?): not replaced"));
    return false;
  }
  if (const platform::Fault fault = output.commit(); fault != platform::Fault::none) {
    diagnostics.file_fault(options.disk, fault);
    return false;
  }
  return true;
}

}  // namespace

int write_disk(const Options& options, Diagnostics& diagnostics) {
  if (RunFiles(options.operands).is_input(options.output)) {
    diagnostics.file_error(options.output, _("the disk would be one of this run's FILEs"));
    return diagnostics.exit_status();
  }
  if (!options.force && holds_files(options.output)) {
    diagnostics.file_error(options.output,
                           _("holds files: not replaced without -f (--add puts files on it)"));
    return diagnostics.exit_status();
  }
  platform::ImageFile output;
  bool created = false;
  std::vector<Addition> files;
  const bool gathered = gather_files(options, diagnostics, files, [&](platform::InputFile& input) {
    // The first FILE that opens creates the output from its input, and later ones are added to it.
    // If creating fails, `created` goes back to false and the next FILE tries again.
    if (created) {
      output.also_made_from(input);
      return;
    }
    created = true;
    if (const platform::Fault fault = output.create(options.output, input);
        fault != platform::Fault::none) {
      diagnostics.file_fault(options.output, fault);
      created = false;
    }
  });
  const disk::Dos dos = dos_of(options);
  // A new image is a single face; options.face plays no part here.
  std::vector<std::uint8_t> image(disk::kFaceSize);
  disk::format_face(image.data(), label_of(options));
  const bool added =
      gathered && add_all(image.data(), dos, files, false, options.output, diagnostics);
  // `created` is false when no FILE could be opened. diagnostics.failed() catches errors that
  // `added` does not show, such as a first create() that failed before a second one worked.
  if (!added || !created || diagnostics.failed()) {
    diagnostics.file_error(options.output, _("not written, since a FILE failed"));
    return diagnostics.exit_status();
  }
  if (!write_image(output, options.output, image, diagnostics)) return diagnostics.exit_status();
  if (const platform::Fault fault = output.commit(); fault != platform::Fault::none) {
    diagnostics.file_fault(options.output, fault);
    return diagnostics.exit_status();
  }
  if (options.verbose) {
    const disk::FaceView face(image.data());
    diagnostics.note(
        format_message(P_("%s file -> %s (%s, %s blocks free)",
                          "%s files -> %s (%s, %s blocks free)", files.size()),
                       {number(files.size()), options.output, cassette::model_name(options.model),
                        number(disk::free_blocks(face, dos))}));
  }
  return diagnostics.exit_status();
}

int add_to_disk(const Options& options, Diagnostics& diagnostics) {
  if (RunFiles(options.operands).is_input(options.disk)) {
    diagnostics.file_error(options.disk, _("the disk would be one of this run's FILEs"));
    return diagnostics.exit_status();
  }
  ReadImage image;
  if (!read_for_change(options, image, diagnostics)) return diagnostics.exit_status();
  std::vector<Addition> files;
  std::vector<std::uint32_t> from;
  // The attributes are only collected here; the output is created in replace_image(), after all
  // files have found their place.
  const bool gathered = gather_files(options, diagnostics, files, [&](platform::InputFile& input) {
    from.push_back(input.attributes());
  });
  std::uint8_t* face = image.bytes.data() + options.face * disk::kFaceSize;
  // Changes only the copy in memory, so a failure halfway leaves the image file as it was.
  if (!gathered || !add_all(face, dos_of_face(image.bytes, options), files, options.force,
                            options.disk, diagnostics)) {
    diagnostics.file_error(options.disk, _("not changed, since a FILE failed"));
    return diagnostics.exit_status();
  }
  if (replace_image(options, image, from, diagnostics) && options.verbose)
    diagnostics.note(
        format_message(P_("%s file -> %s, face %s", "%s files -> %s, face %s", files.size()),
                       {number(files.size()), options.disk, number(options.face)}));
  return diagnostics.exit_status();
}

int delete_from_disk(const Options& options, Diagnostics& diagnostics) {
  ReadImage image;
  if (!read_for_change(options, image, diagnostics)) return diagnostics.exit_status();
  std::uint8_t* face = image.bytes.data() + options.face * disk::kFaceSize;
  const disk::Dos dos = dos_of_face(image.bytes, options);
  bool whole = true;
  for (const std::string& name : options.operands) {
    // The NAME is put in upper case like the names of added files, so one typed in lower case
    // finds its file.
    const cassette::HeaderRecord header = disk_name(program_header(name, &name));
    const std::optional<unsigned> entry = disk::find_file(disk::FaceView(face), header);
    // A missing NAME does not end the loop, so that all of them are reported; deletions made so
    // far are in memory only and are dropped.
    if (!entry || !disk::delete_entry(face, dos, *entry)) {
      diagnostics.file_error(options.disk, format_message(_("%s: no such file on face %s"),
                                                          {name, number(options.face)}));
      whole = false;
    }
  }
  if (!whole) {
    diagnostics.file_error(options.disk, _("not changed, since a NAME is not on it"));
    return diagnostics.exit_status();
  }
  if (replace_image(options, image, {}, diagnostics) && options.verbose)
    diagnostics.note(
        format_message(P_("%s file deleted from %s, face %s", "%s files deleted from %s, face %s",
                          options.operands.size()),
                       {number(options.operands.size()), options.disk, number(options.face)}));
  return diagnostics.exit_status();
}

}  // namespace morvelan::driver
