// The file services on Windows: the system half (see system_files.h).
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/open_files.h"
#include "platform/system_files.h"
#include "platform/windows/code_pages.h"
#include "platform/windows/errors.h"
#include "platform/windows/windows_api.h"
#include "text/list_text.h"

namespace morvelan::platform {
namespace {

using windows::fault_from_error;
using windows::last_fault;

// ReadFile takes a 32-bit count.
constexpr std::size_t kMaxRead = 1u << 30;

// The file classes keep a handle as a number, the same on every system.
HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

std::intptr_t from_handle(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

// A name that the system would cut short at a NUL reaches some other file.
bool holds_nul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

// The name as the system takes it. Names reach the file services from the list, which
// holds them as WTF-8 (list_text.h): every name the interpreter listed opens the file it
// names, whatever the console's code page.
std::wstring system_name(const std::string& name) {
  const std::u16string units = text::utf16_from_wtf8(name);
  return std::wstring(units.begin(), units.end());
}

FileIdentity id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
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
  const Entry target = look_at(name, true);
  const bool exists = target.error == ERROR_SUCCESS && target.type == FILE_TYPE_DISK;
  const FileIdentity id = id_of(target.info);
  return open_files::holds(name, exists ? &id : nullptr);
}

// Whether the system takes `path` for a device rather than a file in a directory: a DOS
// device name (CON, NUL, COM1, with an extension too on older Windows), which the full path
// shows as \\.\NAME, or a path into the device namespaces (\\.\, \\?\ but for a drive
// or UNC path, \??\). Opening a device, even only to look at it, can act on it: a named
// pipe learns who connected, a port raises its lines.
bool names_device(const std::wstring& path) {
  const auto starts = [](const std::wstring& text, std::wstring_view head) {
    return text.compare(0, head.size(), head) == 0;
  };
  if (starts(path, L"\\??\\") || starts(path, L"\\\\.\\")) return true;
  const std::wstring full = system::full_path(path);
  if (starts(full, L"\\\\.\\") || starts(full, L"\\??\\")) return true;
  if (starts(full, L"\\\\?\\")) {
    const std::wstring_view rest = std::wstring_view(full).substr(4);
    const bool drive =
        rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\' &&
        ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
    const bool unc =
        rest.size() >= 4 && CompareStringOrdinal(rest.data(), 4, L"UNC\\", 4, TRUE) == CSTR_EQUAL;
    return !drive && !unc;
  }
  return false;
}

// Looks at the input `path` before it is opened, as the entry itself, never through a link:
// it must be a plain file. Links and junctions (name surrogates) are refused, since what they
// lead to could be anything, a device or a pipe included; other reparse points are the
// file's own way of being stored (on demand from the cloud, deduplicated, compressed) and are
// then opened through (`follow`). `id`: the file looked at.
Fault look_at_input(const std::wstring& path, FileIdentity& id, bool& follow) {
  follow = false;
  if (names_device(path)) return Fault::path_file_access_error;
  const HANDLE handle = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_fault();
  BY_HANDLE_FILE_INFORMATION info;
  bool plain = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (plain && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    plain = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
            !IsReparseTagNameSurrogate(tag.ReparseTag);
    follow = plain;
  }
  CloseHandle(handle);
  if (!plain) return Fault::path_file_access_error;
  id = id_of(info);
  return Fault::none;
}

}  // namespace

// ---- InputFile ----

Fault InputFile::open_for_reading(const std::string& name) {
  set_last_error_code(0);  // a fault below is this call's own
  close();
  if (holds_nul(name)) return Fault::bad_file_name;
  const std::wstring path = system_name(name);
  FileIdentity named;
  bool follow = false;
  if (const Fault fault = look_at_input(path, named, follow); fault != Fault::none) return fault;
  // A link put under the name since is opened as the link, not followed, and refused below.
  const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_fault();
  // The file opened is the one looked at: nothing was put under its name meanwhile.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) ||
      !(id_of(info) == named)) {
    CloseHandle(handle);
    return Fault::path_file_access_error;
  }
  handle_ = from_handle(handle);
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  left_ = size_;
  open_slot_ = open_files::enter(path, id_of(info));
  return Fault::none;
}

Fault InputFile::adopt(const std::string& name, std::intptr_t handle) {
  set_last_error_code(0);  // a fault below is this call's own
  close();
  const HANDLE file = as_handle(handle);
  const LARGE_INTEGER start{};
  BY_HANDLE_FILE_INFORMATION info;
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
      !GetFileInformationByHandle(file, &info)) {
    const Fault fault = last_fault();
    CloseHandle(file);
    return fault;
  }
  handle_ = handle;
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  left_ = size_;
  open_slot_ = open_files::enter(system_name(name), id_of(info));
  return Fault::none;
}

Fault system::read_file(std::intptr_t handle, std::uint8_t* buffer, std::size_t capacity,
                        std::size_t& got) {
  got = 0;
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(capacity < kMaxRead ? capacity : kMaxRead);
  if (!ReadFile(as_handle(handle), buffer, wanted, &count, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return Fault::none;
    return fault_from_error(error);
  }
  got = count;
  return Fault::none;
}

Fault system::rewind_file(std::intptr_t handle) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  if (SetFilePointerEx(as_handle(handle), start, nullptr, FILE_BEGIN)) return Fault::none;
  return fault_from_error(GetLastError());
}

// ---- ImageFile ----

Fault system::write_file(std::intptr_t handle, const std::uint8_t* data, std::size_t size) {
  return windows::write_all(as_handle(handle), data, size);
}

Fault system::check_image_name(const std::string& name, std::uint32_t /*input_attributes*/,
                               Path& path, std::uint32_t& attributes) {
  attributes = 0;
  if (!native_path(name, path)) return Fault::bad_file_name;
  if (is_open_file(path)) return Fault::file_already_open;

  // The final name is only looked at here, never opened for writing: it is replaced by a
  // move, so a symbolic link there is replaced too and its target is never written through.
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
      attributes = found & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }
  } else if (existing.error != ERROR_FILE_NOT_FOUND) {
    return fault_from_error(existing.error);
  }
  return Fault::none;
}

// Windows attributes say nothing of who may read a file.
std::uint32_t system::narrow_attributes(std::uint32_t attributes, std::uint32_t /*input*/) {
  return attributes;
}

system::Creation system::create_new_file(const PathChar* path, std::uint32_t attributes,
                                         std::intptr_t& handle, Fault& fault) {
  // FILE_SHARE_DELETE: the control handler can delete it while it is being written, and it
  // takes its final name while open. Read access: the list is read back through it.
  const HANDLE file =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A file that cannot be created for a reason of its own: "Too many files".
    fault = fault_from_error(error, Fault::too_many_files);
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Creation::exists
                                                                       : Creation::failed;
  }
  handle = from_handle(file);
  return Creation::created;
}

Fault system::set_final_attributes(std::intptr_t /*handle*/, std::uint32_t /*attributes*/) {
  return Fault::none;  // given at creation
}

Fault system::close_file(std::intptr_t handle) {
  if (!CloseHandle(as_handle(handle))) return last_fault(Fault::disk_full);
  return Fault::none;
}

void system::close_quietly(std::intptr_t& handle) {
  if (handle != -1) {
    CloseHandle(as_handle(handle));
    handle = -1;
  }
}

Fault system::rename_file(const PathChar* from, const PathChar* to) {
  // While another process replaces the same name, or has the old file open without
  // FILE_SHARE_DELETE (a virus scanner, an indexer, a second run moving its image there),
  // Windows refuses the move with "Access denied" or a sharing violation for a moment, not
  // for good. So the move is tried again a few times, each wait longer, about a second in
  // all, and only then reported.
  constexpr int kTries = 12;
  DWORD wait_ms = 1;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) return Fault::none;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kTries) {
      return fault_from_error(error);
    }
    Sleep(wait_ms);
    if (wait_ms < 256) wait_ms *= 2;
  }
}

system::Creation system::rename_new_file(const PathChar* from, const PathChar* to, Fault& fault) {
  // Without MOVEFILE_REPLACE_EXISTING the move never replaces an entry, a link included. A
  // refusal for a moment is tried again, as rename_file does.
  constexpr int kTries = 12;
  DWORD wait_ms = 1;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from, to, 0)) return Creation::created;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Creation::exists;
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kTries) {
      fault = fault_from_error(error);
      return Creation::failed;
    }
    Sleep(wait_ms);
    if (wait_ms < 256) wait_ms *= 2;
  }
}

// The name is looked at all the same: its device, its attributes.
Fault system::check_free_image_name(const std::string& name, std::uint32_t input_attributes,
                                    Path& path, std::uint32_t& attributes) {
  return check_image_name(name, input_attributes, path, attributes);
}

// Every image is written under a temporary name of its own.
bool system::create_unnamed_file(const Path& /*final_path*/, std::intptr_t& /*handle*/) {
  return false;
}

system::Creation system::link_unnamed_file(std::intptr_t /*handle*/, const PathChar* /*to*/,
                                           Fault& fault) {
  fault = Fault::path_file_access_error;
  return Creation::failed;
}

void system::remove_path(const PathChar* path) {
  DeleteFileW(path);
}

bool system::native_path(const std::string& name, Path& path) {
  if (holds_nul(name)) return false;
  path = system_name(name);
  return true;
}

system::Path system::full_path(const Path& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(name.c_str(), static_cast<DWORD>(path.size()), &path[0], nullptr);
    if (length == 0) return name;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.assign(length, L'\0');  // too small: `length` counts the terminating NUL
  }
}

unsigned long system::process_id() {
  return GetCurrentProcessId();
}

// ---- Names ----

bool identify_file(const std::string& name, FileIdentity& identity) {
  if (holds_nul(name)) return false;
  const Entry entry = look_at(system_name(name), true);
  if (entry.error != ERROR_SUCCESS || entry.type != FILE_TYPE_DISK) return false;
  identity = id_of(entry.info);
  return true;
}

bool stamp_file(const std::string& name, FileStamp& stamp) {
  if (holds_nul(name)) return false;
  const Entry entry = look_at(system_name(name), true);
  if (entry.error != ERROR_SUCCESS || entry.type != FILE_TYPE_DISK) return false;
  stamp.identity = id_of(entry.info);
  stamp.size =
      (static_cast<std::uint64_t>(entry.info.nFileSizeHigh) << 32) | entry.info.nFileSizeLow;
  stamp.modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(entry.info.ftLastWriteTime.dwHighDateTime) << 32) |
      entry.info.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool modification_day(const std::string& name, CalendarDay& day) {
  if (holds_nul(name)) return false;
  const Entry entry = look_at(system_name(name), true);
  if (entry.error != ERROR_SUCCESS || entry.type != FILE_TYPE_DISK) return false;
  FILETIME local;
  SYSTEMTIME time;
  if (!FileTimeToLocalFileTime(&entry.info.ftLastWriteTime, &local) ||
      !FileTimeToSystemTime(&local, &time))
    return false;
  day.day = time.wDay;
  day.month = time.wMonth;
  day.year = time.wYear;
  return true;
}

Fault look_up_name(const std::string& name, bool& taken) {
  set_last_error_code(0);  // a fault below is this call's own
  taken = false;
  if (holds_nul(name)) return Fault::bad_file_name;
  // The entry itself: a link is not followed.
  if (GetFileAttributesW(system_name(name).c_str()) != INVALID_FILE_ATTRIBUTES) {
    taken = true;
    return Fault::none;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return Fault::none;
  return fault_from_error(error);
}

Fault remove_file(const std::string& name) {
  set_last_error_code(0);  // a fault below is this call's own
  if (holds_nul(name)) return Fault::bad_file_name;
  if (!DeleteFileW(system_name(name).c_str())) return last_fault();
  return Fault::none;
}

bool ends_directory(char c) {
  return c == '/' || c == '\\' || c == ':';
}

bool text_lines_end_with_crlf() {
  return true;
}

}  // namespace morvelan::platform
