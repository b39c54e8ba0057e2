// Where a character of a BASIC line stands: in the program itself, inside a string, or in
// a comment. A character put in place of another must leave that place as it is, or the
// program the machine reads is no longer the one written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelan::cassette {

enum class BasicPlace {
  code,     // the program's own words
  string,   // between quotes
  comment,  // after REM or ', to the end of the line
};

// Follows the places of a text fed one character at a time; each line starts in code.
class BasicPlaces {
 public:
  BasicPlace place() const { return place_; }

  void step(char32_t character) {
    if (character == '\n' || character == '\r') {
      place_ = BasicPlace::code;
      rem_letters_ = 0;
      return;
    }
    switch (place_) {
      case BasicPlace::comment:
        return;
      case BasicPlace::string:
        if (character == '"') place_ = BasicPlace::code;
        return;
      case BasicPlace::code:
        break;
    }
    if (character == '"') {
      place_ = BasicPlace::string;
    } else if (character == '\'') {
      place_ = BasicPlace::comment;
    } else if (character == static_cast<unsigned char>("REM"[rem_letters_])) {
      if (++rem_letters_ == 3) place_ = BasicPlace::comment;
      return;
    }
    rem_letters_ = character == 'R' ? 1 : 0;
  }

  // step() for each of `size` ASCII bytes. A line end puts every place back in code, so only
  // the bytes after the last one are stepped through.
  void run(const std::uint8_t* bytes, std::size_t size) {
    std::size_t from = size;
    while (from > 0 && bytes[from - 1] != '\n' && bytes[from - 1] != '\r') --from;
    if (from > 0) {
      place_ = BasicPlace::code;
      rem_letters_ = 0;
    }
    for (std::size_t i = from; i < size && place_ != BasicPlace::comment; ++i) step(bytes[i]);
  }

 private:
  BasicPlace place_ = BasicPlace::code;
  int rem_letters_ = 0;  // of "REM", the letters just seen
};

}  // namespace morvelan::cassette
