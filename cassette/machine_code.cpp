/*
 * Reading and writing the chunked form are separate paths here. The reader is a state machine:
 * `add` collects a chunk's 5 leading bytes, `head_complete` picks the next state from them, and
 * payload goes straight to the listener without being stored. `finish` turns the state in which
 * the input stopped into the outcome, so it must come after the last `add`; nothing resets a
 * reader for a second file. For writing, the builder gathers pieces in one buffer and
 * `write_machine_code` cuts them into chunks.
 */
#include "cassette/machine_code.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace morvelan::cassette {

namespace {

constexpr std::uint8_t kDataChunk = 0x00;
constexpr std::uint8_t kEndChunk = 0xFF;

std::uint16_t big_endian(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

void put_big_endian(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 8);
  bytes[1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

// Details such as offset and chunk are set by the caller. The failed state makes later `add` calls
// return at once, so the first fault stands.
void MachineCodeReader::fail(MachineCodeFault fault) {
  check_.fault = fault;
  state_ = State::failed;
}

void MachineCodeReader::head_complete() {
  ++check_.chunk;
  const std::uint16_t length = big_endian(head_ + 1);
  const std::uint16_t address = big_endian(head_ + 3);
  check_.offset = chunk_offset_;
  if (head_[0] == kEndChunk) {
    // Tested before `has_bytes_`, so an end chunk with a length is bad_end_chunk even when nothing
    // was loaded.
    if (length != 0) {
      check_.end_bytes = length;
      fail(MachineCodeFault::bad_end_chunk);
    } else if (!has_bytes_) {
      fail(MachineCodeFault::no_bytes);
    } else {
      check_.summary.start = address;
      state_ = State::after_end;
    }
    return;
  }
  check_.address = address;
  check_.length = length;
  // Added as size_t, so the sum cannot wrap: 0xFFF0 + 0x10 is 0x10000 and fits, 0xFFF1 + 0x10 is
  // one too many.
  if (std::size_t{address} + length > kAddressSpace) {
    fail(MachineCodeFault::passes_ffff);
    return;
  }
  ++check_.summary.chunks;
  check_.summary.bytes += length;
  // With a length of 0, `last` would fall before the address, and 0x0000 would give 0xFFFF. The
  // first chunk with bytes sets both bounds whatever they held, as no address is below the initial
  // low of 0.
  if (length != 0) {
    const auto last = static_cast<std::uint16_t>(address + length - 1);
    if (!has_bytes_ || address < check_.summary.low) check_.summary.low = address;
    if (!has_bytes_ || last > check_.summary.high) check_.summary.high = last;
    has_bytes_ = true;
  }
  address_ = address;
  remaining_ = length;
  state_ = State::bytes;
}

void MachineCodeReader::add(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    switch (state_) {
      case State::failed:
        return;
      case State::after_end:
        // Only the first extra byte sets the offset; later pieces just add to the count, which
        // `finish` turns into the fault.
        if (check_.present == 0) check_.offset = offset_ + at;
        check_.present += size - at;
        offset_ += size;
        return;
      case State::head:
        if (head_filled_ == 0) {
          chunk_offset_ = offset_ + at;
          // Judged on the first byte, so a lone wrong byte is bad_chunk_kind and not
          // head_cut_short. The chunk is counted here because `head_complete` is not reached.
          if (data[at] != kDataChunk && data[at] != kEndChunk) {
            ++check_.chunk;
            check_.offset = chunk_offset_;
            check_.kind_byte = data[at];
            fail(MachineCodeFault::bad_chunk_kind);
            return;
          }
        }
        head_[head_filled_++] = data[at++];
        if (head_filled_ == kChunkHeadSize) {
          head_filled_ = 0;
          head_complete();
        }
        break;
      case State::bytes: {
        const std::size_t take = std::min(remaining_, size - at);
        if (take != 0 && listener_ != nullptr) listener_->chunk_bytes(address_, data + at, take);
        // After a byte at 0xFFFF this wraps to 0, but then `remaining_` is 0 too and the next head
        // sets a new address.
        address_ = static_cast<std::uint16_t>(address_ + take);
        remaining_ -= take;
        at += take;
        if (remaining_ == 0) state_ = State::head;
        break;
      }
    }
  }
  // A chunk of 0 bytes whose head ends the piece is over already.
  if (state_ == State::bytes && remaining_ == 0) state_ = State::head;
  offset_ += size;
}

MachineCodeCheck MachineCodeReader::finish() {
  switch (state_) {
    case State::failed:
      break;
    case State::after_end:
      if (check_.present != 0) fail(MachineCodeFault::bytes_after_end);
      break;
    case State::head:
      if (head_filled_ != 0) {
        ++check_.chunk;
        check_.offset = chunk_offset_;
        fail(MachineCodeFault::head_cut_short);
      } else {
        check_.offset = offset_;
        // A file that stops after a chunk of 0 bytes has a chunk count of 1, so it lacks its end
        // chunk; only an empty file is no_bytes here.
        fail(has_bytes_ || check_.chunk != 0 ? MachineCodeFault::no_end_chunk
                                             : MachineCodeFault::no_bytes);
      }
      break;
    case State::bytes:
      // The head of this chunk set offset, address and length.
      check_.present = check_.length - remaining_;
      fail(MachineCodeFault::length_past_end);
      break;
  }
  // Drops the totals gathered before the fault.
  if (check_.fault != MachineCodeFault::none) check_.summary = MachineCodeSummary{};
  return check_;
}

MachineCodeCheck check_machine_code(const std::uint8_t* data, std::size_t size,
                                    MachineCodeListener* listener) {
  MachineCodeReader reader(listener);
  reader.add(data, size);
  return reader.finish();
}

std::string address_summary(const MachineCodeSummary& summary) {
  char text[kAddressSummaryWidth + 1];
  std::snprintf(text, sizeof text, "%04X-%04X @%04X", static_cast<unsigned>(summary.low),
                static_cast<unsigned>(summary.high), static_cast<unsigned>(summary.start));
  return text;
}

std::size_t machine_code_size(std::size_t size) {
  // Rounds up: 0x10000 bytes need 2 chunks, so the result is 65536 + 10 + 5 = 65551.
  const std::size_t chunks = (size + kMaxChunkLength - 1) / kMaxChunkLength;
  return size + chunks * kChunkHeadSize + kChunkHeadSize;
}

MachineCodeBuildFault write_machine_code(const std::uint8_t* data, std::size_t size,
                                         std::uint16_t load, std::uint16_t start,
                                         ByteSink& output) {
  if (size == 0) return MachineCodeBuildFault::no_bytes;
  // The difference is at least 1, as `load` is at most 0xFFFF. Both checks precede the first
  // write, so these faults leave the sink untouched, while a refusal may leave part of the output
  // in it.
  if (size > kAddressSpace - load) return MachineCodeBuildFault::passes_ffff;
  std::uint8_t head[kChunkHeadSize];
  std::size_t done = 0;
  while (done < size) {
    const std::size_t length = std::min(size - done, kMaxChunkLength);
    head[0] = kDataChunk;
    put_big_endian(head + 1, static_cast<std::uint16_t>(length));
    // A second chunk arises only for 0x10000 bytes loaded at 0, and its single byte goes to
    // 0xFFFF.
    put_big_endian(head + 3, static_cast<std::uint16_t>(load + done));
    if (!output.write(head, sizeof head) || !output.write(data + done, length))
      return MachineCodeBuildFault::refused;
    done += length;
  }
  head[0] = kEndChunk;
  put_big_endian(head + 1, 0);
  put_big_endian(head + 3, start);
  if (!output.write(head, sizeof head)) return MachineCodeBuildFault::refused;
  return MachineCodeBuildFault::none;
}

MachineCodeBuilder::MachineCodeBuilder(std::uint16_t load, std::uint16_t start)
    : load_(load), start_(start), bytes_(new std::uint8_t[kAddressSpace]) {}

bool MachineCodeBuilder::add(const std::uint8_t* data, std::size_t size) {
  if (passed_) return false;
  // Cannot wrap, because each accepted piece left `size_` within the space above `load_`.
  if (size > kAddressSpace - load_ - size_) {
    // Sticks, so that `finish` reports passes_ffff and not the no_bytes that a size of 0 would
    // give.
    passed_ = true;
    size_ = 0;
    return false;
  }
  // An empty piece may have a null pointer, which memcpy does not allow even for 0 bytes.
  if (size != 0) std::memcpy(bytes_.get() + size_, data, size);
  size_ += size;
  return true;
}

MachineCodeBuildFault MachineCodeBuilder::finish(ByteSink& output) {
  if (passed_) return MachineCodeBuildFault::passes_ffff;
  return write_machine_code(bytes_.get(), size_, load_, start_, output);
}

// Strips one prefix at most and sets `address` only on success.
AddressFault parse_address(std::string_view text, std::uint16_t& address) {
  const bool two_byte_prefix =
      text.size() >= 2 && ((text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ||
                           (text[0] == '&' && (text[1] == 'h' || text[1] == 'H')));
  if (two_byte_prefix)
    text.remove_prefix(2);
  else if (!text.empty() && text[0] == '$')
    text.remove_prefix(1);
  if (text.empty()) return AddressFault::empty;
  std::uint32_t value = 0;
  bool too_large = false;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return AddressFault::bad_character;
    value = value << 4 | digit;
    // Capping at 0x10000 keeps the shift within 32 bits however long the text is, and any further
    // digit leaves the value too large.
    if (value > 0xFFFF) {
      too_large = true;  // further digits are still checked, so "1234567Z" is a bad character
      value = 0x10000;
    }
  }
  if (too_large) return AddressFault::out_of_range;
  address = static_cast<std::uint16_t>(value);
  return AddressFault::none;
}

}  // namespace morvelan::cassette
