#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/system_files.h"
#include "platform/windows/code_pages.h"
#include "platform/windows/errors.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/windows_api.h"
#include "platform/write_behind.h"

namespace morvelan::platform {
namespace {

using windows::fault_from_error;
using windows::last_fault;

// ReadFile takes a 32-bit count.
constexpr std::size_t kMaxRead = 1u << 30;

// What identifies a file whatever name reaches it.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;

  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && index_high == other.index_high && index_low == other.index_low;
  }
};

// The files the program holds open, for the "File already open" test: the full path with
// a to z folded to upper case, and the file's identity.
struct OpenFile {
  bool live = false;
  std::wstring folded_path;
  FileIdentity identity;
};
OpenFile open_files[4];

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t from_handle(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

void close_handle(std::intptr_t& handle) {
  if (handle != -1) {
    CloseHandle(as_handle(handle));
    handle = -1;
  }
}

// A name that the system would cut short at a NUL reaches some other file.
bool holds_nul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

// The name as the system takes it.
std::wstring system_name(const std::string& name) {
  return windows::to_wide(name);
}

std::wstring folded_full_path(const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(name.c_str(), static_cast<DWORD>(path.size()), &path[0], nullptr);
    if (length == 0) {
      path = name;
      break;
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.assign(length, L'\0');  // too small: `length` counts the terminating NUL
  }
  for (wchar_t& ch : path) {
    if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - 0x20);
  }
  return path;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

int add_open_file(const std::wstring& name, const BY_HANDLE_FILE_INFORMATION& info) {
  for (int i = 0; i < static_cast<int>(sizeof open_files / sizeof open_files[0]); ++i) {
    OpenFile& entry = open_files[i];
    if (!entry.live) {
      entry.live = true;
      entry.folded_path = folded_full_path(name);
      entry.identity = identity_of(info);
      return i;
    }
  }
  return -1;
}

// What `name` denotes, looked at without opening its contents. `follow`: through a
// symbolic link to its target; otherwise the link itself.
struct Entry {
  DWORD error = ERROR_SUCCESS;  // why there is nothing to look at
  DWORD type = FILE_TYPE_UNKNOWN;
  BY_HANDLE_FILE_INFORMATION info{};
};

Entry look_at(const std::wstring& name, bool follow) {
  Entry entry;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    entry.error = GetLastError();
    return entry;
  }
  entry.type = GetFileType(handle);
  if (entry.type == FILE_TYPE_DISK && !GetFileInformationByHandle(handle, &entry.info)) {
    entry.error = GetLastError();
  }
  CloseHandle(handle);
  return entry;
}

bool is_open_file(const std::wstring& name) {
  const std::wstring folded = folded_full_path(name);
  const Entry target = look_at(name, true);
  const bool exists = target.error == ERROR_SUCCESS && target.type == FILE_TYPE_DISK;
  for (const OpenFile& entry : open_files) {
    if (!entry.live) continue;
    if (entry.folded_path == folded) return true;
    if (exists && entry.identity == identity_of(target.info)) return true;
  }
  return false;
}

// The temporary file beside `final_path`: same directory, a name of the program's own.
std::wstring temp_name_for(const std::wstring& final_path, unsigned attempt) {
  static unsigned counter = 0;
  const std::size_t slash = final_path.find_last_of(L"/\\");
  std::wstring name =
      slash == std::wstring::npos ? std::wstring() : final_path.substr(0, slash + 1);
  wchar_t leaf[64];
  std::swprintf(leaf, sizeof leaf / sizeof leaf[0], L".morvelan-%lu-%u.tmp",
                static_cast<unsigned long>(GetCurrentProcessId()), counter++ + attempt);
  return name + leaf;
}

}  // namespace

// ---- InputFile ----

Fault InputFile::open_with(const std::string& name, bool byte_access) {
  close();
  if (holds_nul(name)) return Fault::bad_file_name;
  const DWORD kByteAccess[] = {GENERIC_READ | GENERIC_WRITE, GENERIC_WRITE, GENERIC_READ};
  const DWORD kReadOnly[] = {GENERIC_READ};
  const DWORD* modes = byte_access ? kByteAccess : kReadOnly;
  const int mode_count = byte_access ? 3 : 1;
  const std::wstring path = system_name(name);
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int i = 0; i < mode_count && handle == INVALID_HANDLE_VALUE; ++i) {
    handle = CreateFileW(path.c_str(), modes[i], FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      // Only a refusal of this access mode can be helped by another one.
      if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
          error != ERROR_LOCK_VIOLATION && error != ERROR_WRITE_PROTECT) {
        break;
      }
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return fault_from_error(error);
  // A device (CON, NUL, a port) or a directory is not a file to read.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return Fault::path_file_access_error;
  }
  handle_ = from_handle(handle);
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  open_slot_ = add_open_file(path, info);
  return Fault::none;
}

Fault InputFile::read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(capacity < kMaxRead ? capacity : kMaxRead);
  if (!ReadFile(as_handle(handle_), buffer, wanted, &count, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return Fault::none;
    return fault_from_error(error);
  }
  got = count;
  return Fault::none;
}

void InputFile::close() {
  close_handle(handle_);
  if (open_slot_ >= 0) {
    open_files[open_slot_].live = false;
    open_slot_ = -1;
  }
}

// ---- ImageFile ----

WriteBehind::Writer system::image_writer() {
  return {[](std::intptr_t handle, const std::uint8_t* data, std::size_t size) {
            return windows::write_all(as_handle(handle), data, size);
          },
          // Console control events run on a thread of the system's own, so this one needs
          // nothing blocked.
          [](std::function<void()> body) { return std::thread(std::move(body)); }};
}

Fault ImageFile::create(const std::string& name) {
  discard();
  if (holds_nul(name)) return Fault::bad_file_name;
  const std::wstring path = system_name(name);
  if (is_open_file(path)) return Fault::file_already_open;

  // The final name is only looked at here, never opened for writing: it is replaced by a
  // move, so a symbolic link there is replaced too and its target is never written through.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  const Entry existing = look_at(path, false);
  if (existing.error == ERROR_SUCCESS) {
    // A device (NUL.k7 is the NUL device) cannot be replaced by a file.
    if (existing.type != FILE_TYPE_DISK) return Fault::path_file_access_error;
    const DWORD found = existing.info.dwFileAttributes;
    if ((found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return Fault::path_file_access_error;
    }
    // Replacing an image keeps its attributes, as emptying it in place would.
    if ((found & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      const DWORD kept = found & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
      if (kept != 0) attributes = kept;
    }
  } else if (existing.error != ERROR_FILE_NOT_FOUND) {
    return fault_from_error(existing.error);
  }

  // The temporary file is created and entered in the table under one lock, so that the
  // control handler never meets it unknown. Its name holds the process number: a file
  // already there under that name is a leftover, never another program's.
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring temp = temp_name_for(path, attempt);
    windows::StateLock lock;
    const int slot = windows::add_temp(temp.c_str());
    if (slot < 0) return Fault::bad_file_name;
    // FILE_SHARE_DELETE: the control handler can delete it while it is being written.
    const HANDLE handle =
        CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      windows::drop_temp(slot);
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
      // A file that cannot be created for a reason of its own: "Too many files".
      return fault_from_error(error, Fault::too_many_files);
    }
    handle_ = from_handle(handle);
    temp_slot_ = slot;
    break;
  }
  final_name_ = name;
  writer_->start(handle_);
  return Fault::none;
}

Fault ImageFile::commit() {
  if (const Fault fault = writer_->drain(); fault != Fault::none) return fault;
  const HANDLE handle = as_handle(handle_);
  handle_ = -1;
  // Some file systems report a failed write only when the file is closed.
  if (!CloseHandle(handle)) return last_fault(Fault::disk_full);
  windows::StateLock lock;
  if (!MoveFileExW(windows::temp_path(temp_slot_), system_name(final_name_).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    return last_fault();
  }
  windows::drop_temp(temp_slot_);
  temp_slot_ = -1;
  return Fault::none;
}

void ImageFile::discard() {
  writer_->halt();
  close_handle(handle_);
  if (temp_slot_ >= 0) {
    windows::StateLock lock;
    DeleteFileW(windows::temp_path(temp_slot_));
    windows::drop_temp(temp_slot_);
    temp_slot_ = -1;
  }
}

// ---- Names ----

Fault remove_file(const std::string& name) {
  if (holds_nul(name)) return Fault::bad_file_name;
  if (!DeleteFileW(system_name(name).c_str())) return last_fault();
  return Fault::none;
}

}  // namespace morvelan::platform
