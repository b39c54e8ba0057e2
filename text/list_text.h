// The list as the Windows interpreter writes it when told to write Unicode (cmd /U): UTF-16
// little endian, no byte order mark, each name ended by CR LF.
//
// Pure text work, so that it is built and tested on every system. Names leave it as WTF-8
// (UTF-8 that also carries a lone surrogate, which a Windows name may hold), the form that
// the program's byte strings hold Windows names in; the file services turn them back into
// the same UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvelan::text {

// Cuts a UTF-16 list into lines as it arrives, a chunk at a time, by the list file's rules
// applied to the decoded characters: a CR ends a line and one LF directly after it is
// skipped; a LF that does not follow such a CR stays in the line, and so does a CR directly
// after that LF; U+0000 is dropped; U+001A ends the list; a last line without a line end
// counts like any other; a line keeps its first kMaxLine units. A byte left over at the end
// (an odd length) is no character and is dropped.
class Utf16Lines {
 public:
  static constexpr std::size_t kMaxLine = 32767;
  using LineHandler = std::function<void(std::u16string_view)>;

  explicit Utf16Lines(LineHandler on_line);

  void feed(const std::uint8_t* bytes, std::size_t size);
  // The end of the list: the last line, if it had no line end.
  void finish();

 private:
  void take(char16_t unit);

  LineHandler on_line_;
  std::u16string line_;
  int odd_byte_ = -1;          // the first byte of a unit whose second is still to come
  bool line_started_ = false;  // a unit of the current line was read, even a dropped one
  bool after_lone_lf_ = false;
  bool skip_lf_ = false;  // the last line ended with CR: a LF next belongs to it
  bool ended_ = false;
};

// The code points of UTF-16 text; a lone surrogate stands for itself.
std::u32string code_points(std::u16string_view text);

// UTF-16 as WTF-8, appended to `out`.
void append_wtf8(std::u16string_view text, std::string& out);

// WTF-8 back to UTF-16. A byte that starts no valid sequence becomes U+FFFD, which names no
// file that the list can hold.
std::u16string utf16_from_wtf8(std::string_view bytes);

// The part of a pattern that the interpreter matches names against: after the last "/" or
// "\", and after a drive ("C:*.bas").
std::u16string_view name_part(std::u16string_view pattern);

// Whether a name that the interpreter listed is kept: the pattern's name part must match the
// long name by the listing's own rules (DIR also matches the short 8.3 names, and lists the
// names starting with a dot, which Windows does not hide). `name_pattern` and `name` come already
// folded to one case by the system when its names are compared without regard to case.
bool keeps_listed_name(std::u16string_view name_pattern, std::u16string_view name);

// Whether a current directory is a network path (\\server\share\..., \\?\UNC\...), which the
// interpreter refuses to work in.
bool is_network_path(std::u16string_view directory);

}  // namespace morvelan::text
