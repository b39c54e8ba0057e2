// File services: the input files the run reads, the images it writes, deleting by name.
//
// Names are byte strings relative to the current directory. The file system decides which
// file a name denotes; the one comparison the program makes itself (a new image against the
// files it holds open) folds a to z to upper case on the full path and also treats two names
// of one file as equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fault.h"

namespace morvelan::platform {

// An existing file opened for reading, and only for reading. Closed by its destructor.
//
// It is read up to the length it had when it was opened: bytes added later are not read,
// and a file that ends before that length fails the read (Fault::input_past_end_of_file).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens read-only. The name is looked at first and opened only when it is a regular file,
  // so that nothing else (a FIFO, whose writer an open would wake; a device) is ever opened;
  // the open file must then be that same file. A missing file gives Fault::file_not_found; a
  // directory, or any other entry that is not a regular file, gives
  // Fault::path_file_access_error.
  [[nodiscard]] Fault open_for_reading(const std::string& name);
  // Takes a file this run has just written and still holds open (the list), rewound.
  [[nodiscard]] Fault adopt(const std::string& name, std::intptr_t handle);

  // The length when the file was opened.
  [[nodiscard]] Fault length(std::uint64_t& size) const;
  // The system's own access attributes of the file when it was opened (the mode bits on
  // POSIX), which a new image made from it starts from; 0 where there are none.
  std::uint32_t attributes() const { return attributes_; }
  // Reads the next bytes, at most `capacity`; `got` is 0 at the end.
  [[nodiscard]] Fault read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got);
  // Back to the first byte, its length the one it had when it was opened: a file looked
  // into (what kind it is) is then read from its start without being opened again.
  [[nodiscard]] Fault rewind();
  void close();

  // What the readers of a file ask for at once, into a buffer of their own.
  static constexpr std::size_t kReadSize = 256 * 1024;

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;  // the length when it was opened
  std::uint64_t left_ = 0;  // of that length, the bytes not read yet
  std::uint32_t attributes_ = 0;
  int open_slot_ = -1;  // entry in the table of open files
};

// A cassette image being written. The bytes go to a file that has no name yet where the
// system can make one (Linux), otherwise to a temporary file beside the final name; `commit`
// gives it the final name once every byte has been handed to the system. Until then the
// final name is untouched, and the destructor (a failure, the end of the run) or a
// terminating signal removes the temporary file (a file without a name goes with its
// handle).
//
// The bytes are gathered in one buffer, written to the file each time it is full; memory
// stays that buffer whatever the image's size.
class ImageFile {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  ImageFile();
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Checks the final name (a read-only file, a directory, or a file the program holds open
  // is refused) and creates the temporary file, which no one else can read. Its final
  // access is given just before it takes the final name: that of the image it replaces when
  // the running user owns that one, otherwise that of a new file, never readable by a class
  // of users that cannot read `source`.
  //
  // `replace` false: the final name is never replaced, whatever takes it meanwhile; commit
  // then fails with Fault::file_already_exists when any entry (a dangling link too) stands
  // there.
  [[nodiscard]] Fault create(const std::string& name, const InputFile& source, bool replace = true);
  // The same for a source no longer open (a disk image read, closed, then replaced by its new
  // version): `source_attributes` are what its InputFile::attributes() said.
  [[nodiscard]] Fault create(const std::string& name, std::uint32_t source_attributes,
                             bool replace = true);
  // The same for a name under which look_up_name has just found no entry: it is not looked
  // up again (what appears there meanwhile is met as by `create`'s commit: not replaced
  // without `replace`).
  [[nodiscard]] Fault create_free(const std::string& name, const InputFile& source, bool replace);
  // Another input of the same image (a tape of several programs): the final access is also
  // never wider than what can read `source`.
  void also_made_from(const InputFile& source);
  void also_made_from(std::uint32_t source_attributes);
  [[nodiscard]] Fault write(const std::uint8_t* data, std::size_t size);
  // Writes out the rest, closes the temporary file and renames it onto the final name.
  [[nodiscard]] Fault commit();

 private:
  void discard();
  // `name_free`: look_up_name has just found no entry there.
  [[nodiscard]] Fault start(const std::string& name, std::uint32_t source_attributes, bool replace,
                            bool name_free);

  std::intptr_t handle_ = -1;
  int temp_slot_ = -1;    // entry in the table of live temporary files
  bool unnamed_ = false;  // made without a name (no slot), named by commit
  std::string final_name_;
  std::uint32_t final_attributes_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;  // bytes in the buffer
  bool replace_ = true;
};

// What identifies a file whatever name reaches it (another link, another spelling).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index_high = 0;
  std::uint64_t index_low = 0;

  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && index_high == other.index_high && index_low == other.index_low;
  }
  // An order, so that identities can be kept in a map.
  bool operator<(const FileIdentity& other) const {
    if (volume != other.volume) return volume < other.volume;
    if (index_high != other.index_high) return index_high < other.index_high;
    return index_low < other.index_low;
  }
};

// The identity of the file that `name` reaches (through a symbolic link); false when it
// reaches none.
[[nodiscard]] bool identify_file(const std::string& name, FileIdentity& identity);

// A file as it stands when looked at: what identifies it, its length and the time of its
// last change, to tell whether it changed between two looks (a disk image read, then
// replaced by its new version).
struct FileStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units

  bool operator==(const FileStamp& other) const {
    return identity == other.identity && size == other.size && modified == other.modified;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file that `name` reaches (through a symbolic link); false when it
// reaches none.
[[nodiscard]] bool stamp_file(const std::string& name, FileStamp& stamp);

// The day of a file's last change, in the local time: day 1-31, month 1-12, the year in
// full. False when the system cannot tell.
struct CalendarDay {
  unsigned day = 0;
  unsigned month = 0;
  unsigned year = 0;
};
[[nodiscard]] bool modification_day(const std::string& name, CalendarDay& day);

// True for a byte that ends a directory's name in a path ('/'; on Windows '\\' and the ':'
// of a drive too).
bool ends_directory(char c);
// Whether any directory entry stands under `name`, a dangling symbolic link included (the
// name itself is looked at, never followed). A fault when the system cannot tell (a folder
// on the way that cannot be searched).
[[nodiscard]] Fault look_up_name(const std::string& name, bool& taken);

// Whether the text files the run writes end their lines with CR LF unless told otherwise,
// as the system's own text files do (Windows); LF where they end with LF.
bool text_lines_end_with_crlf();

// Deletes a file by name.
[[nodiscard]] Fault remove_file(const std::string& name);

}  // namespace morvelan::platform
