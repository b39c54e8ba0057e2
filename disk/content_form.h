// The form of a file's bytes on a disk against the form on a tape (a cassette image's
// payload), both ways.
//
// A BASIC program stored as text and a data file in text mode have CR LF line ends on a
// disk where the tape has CR; the text program's leading CR (the machines write one on tape)
// is a leading CR LF on disk. A tokenized program is its tape payload, machine code the same
// chunks as on tape, a data file in binary mode its bytes: those are the same in both forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvelan::disk {

// Whether a file of this kind and mode (a header's or an entry's) differs between the forms.
bool has_text_form(std::uint8_t kind, std::uint8_t mode);

// Tape text made disk text: each CR becomes CR LF, every other byte is copied. `out` needs
// room for twice `size`; returns the bytes written.
std::size_t tape_text_to_disk(const std::uint8_t* text, std::size_t size, std::uint8_t* out);

// Disk text made tape text: a LF after a CR is dropped, any other LF becomes CR (the line
// ends the machines' BASIC reads, the rule of listings). `last` is the byte before `text`
// (-1 at the start) and becomes the last byte of `text`. `out` needs room for `size` + 32
// bytes; returns the bytes written.
std::size_t disk_text_to_tape(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last);

// A whole file's bytes in the other form. A text program read from a disk without the
// leading line end (the DOS reads one so) gets the CR that the machines write on tape.
std::vector<std::uint8_t> to_disk_form(std::uint8_t kind, std::uint8_t mode,
                                       const std::uint8_t* payload, std::size_t size);
std::vector<std::uint8_t> to_tape_form(std::uint8_t kind, std::uint8_t mode,
                                       const std::uint8_t* bytes, std::size_t size);

}  // namespace morvelan::disk
