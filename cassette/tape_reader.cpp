#include "cassette/tape_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kSyncFirst = 0x3C;  // in both sync marks: MO 3C 5A, TO 01 3C
constexpr std::uint8_t kMoSyncSecond = 0x5A;
constexpr std::uint8_t kToSyncFirst = 0x01;

bool is_block_kind(std::uint8_t byte) {
  return byte == static_cast<std::uint8_t>(BlockKind::header) ||
         byte == static_cast<std::uint8_t>(BlockKind::data) ||
         byte == static_cast<std::uint8_t>(BlockKind::end);
}

bool is_leader_byte(std::uint8_t byte) {
  return byte == kMoFraming.leader_byte || byte == kToFraming.leader_byte;
}

// The tape is read this many bytes at a time.
constexpr std::size_t kChunkSize = 256 * 1024;

// Goes through the tape a chunk at a time, in runs where the state allows. Between blocks it looks
// for a sync mark: a 0x3C followed by 0x5A starts a MO block, a 0x3C after a 0x01 and followed by a
// block kind a TO block (a TO block never has the kind 0x5A, so a MO leader's last 0x01 before 3C
// 5A does not make a TO block). Inside a block it gathers the kind, the length byte, the payload
// and the checksum, then hands the block to `take_block`.
class Reader {
 public:
  Reader(ByteSource& source, TapeVisitor& visitor)
      : source_(source),
        visitor_(visitor),
        chunk_(new std::uint8_t[kChunkSize]),
        wants_data_(visitor.wants_data()) {}

  TapeSummary run() {
    for (;;) {
      std::size_t got = 0;
      if (!source_.read(chunk_.get(), kChunkSize, got)) {
        summary_.read_ok = false;
        return summary_;
      }
      if (got == 0) break;
      take_chunk(chunk_.get(), got);
    }
    end_of_tape();
    return summary_;
  }

 private:
  enum class State { seek, kind, length, payload, checksum };

  // The states that can take a run of bytes take it at once: a block's payload as much of
  // it as the chunk holds, a leader between blocks all its bytes; the others a byte each.
  void take_chunk(const std::uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
      std::size_t run = 0;
      if (state_ == State::payload) {
        run = std::min(expected_ - filled_, size - at);
        std::memcpy(payload_ + filled_, bytes + at, run);
        filled_ += run;
        if (filled_ == expected_) state_ = State::checksum;
      } else if (state_ == State::seek && !sync_pending_) {
        const std::uint8_t* byte = bytes + at;
        const std::uint8_t* const end = bytes + size;
        while (byte != end && is_leader_byte(*byte)) ++byte;
        run = static_cast<std::size_t>(byte - (bytes + at));
      }
      if (run != 0) {
        at += run;
        offset_ += run;
        previous_ = bytes[at - 1];
        continue;
      }
      take_byte(bytes[at++]);
    }
  }

  void take_byte(std::uint8_t byte) {
    switch (state_) {
      case State::seek:
        seek(byte);
        break;
      case State::kind:
        kind_ = byte;
        if (!is_block_kind(byte)) {
          // 3C 5A without a block after it: bytes that are no block.
          note_garbage(block_offset_, offset_);
          state_ = State::seek;
          seek(byte);
          break;
        }
        state_ = State::length;
        break;
      case State::length:
        expected_ = family_ == Family::mo ? static_cast<std::uint8_t>(byte - 2) : byte;
        filled_ = 0;
        state_ = expected_ == 0 ? State::checksum : State::payload;
        break;
      case State::payload:
        payload_[filled_++] = byte;
        if (filled_ == expected_) state_ = State::checksum;
        break;
      case State::checksum:
        state_ = State::seek;
        take_block(payload_, filled_, byte);
        break;
    }
    previous_ = byte;
    ++offset_;
  }

  // Between blocks.
  void seek(std::uint8_t byte) {
    if (sync_pending_) {
      sync_pending_ = false;
      if (byte == kMoSyncSecond) {
        start_block(Family::mo, offset_ - 1, State::kind);
        return;
      }
      if (before_sync_ == kToSyncFirst && is_block_kind(byte)) {
        start_block(Family::to, offset_ - 2, State::length);
        kind_ = byte;
        return;
      }
      note_garbage(offset_ - 1, offset_ - 1);
    }
    if (byte == kSyncFirst) {
      sync_pending_ = true;
      before_sync_ = previous_;
    } else if (!is_leader_byte(byte)) {
      note_garbage(offset_, offset_);
    }
  }

  void start_block(Family family, std::uint64_t at, State next) {
    family_ = family;
    block_offset_ = at;
    state_ = next;
  }

  void note_garbage(std::uint64_t first, std::uint64_t last) {
    if (!garbage_) {
      garbage_ = true;
      garbage_first_ = first;
    }
    garbage_last_ = last;
  }

  void report_garbage() {
    if (!garbage_) return;
    garbage_ = false;
    fault({TapeFaultKind::garbage, garbage_first_, garbage_last_ - garbage_first_ + 1});
  }

  void fault(const TapeFault& what) {
    ++summary_.faults;
    visitor_.on_fault(what);
  }

  void take_block(const std::uint8_t* payload, std::size_t filled, std::uint8_t checksum) {
    const auto kind = static_cast<BlockKind>(kind_);
    report_garbage();
    if (!summary_.family) {
      summary_.family = family_;
    } else if (*summary_.family != family_ && !summary_.mixed) {
      summary_.mixed = true;
      fault({TapeFaultKind::mixed_families, block_offset_});
    }
    const bool checksum_right = checksum == block_checksum(family_, kind, payload, filled);
    if (!checksum_right) {
      const bool data_in_file = in_file_ && kind == BlockKind::data;
      fault({TapeFaultKind::bad_checksum, block_offset_, 0, kind,
             data_in_file ? file_.data_blocks + 1 : 0});
    }

    switch (kind) {
      case BlockKind::header:
        if (filled < HeaderRecord::kSize) {
          fault({TapeFaultKind::bad_header, block_offset_});
          return;
        }
        if (in_file_) {
          fault({TapeFaultKind::header_in_file, block_offset_});
          end_file(false);
        }
        in_file_ = true;
        file_ = TapeFileEnd{};
        file_.sound = checksum_right;
        ++summary_.files;
        visitor_.on_file_start({HeaderRecord::from_bytes(payload), family_, block_offset_});
        return;
      case BlockKind::data:
        if (!in_file_) {
          fault({TapeFaultKind::block_outside_file, block_offset_, 0, kind});
          return;
        }
        file_.sound = file_.sound && checksum_right;
        file_.size += filled;
        ++file_.data_blocks;
        if (wants_data_) visitor_.on_data(payload, filled);
        return;
      case BlockKind::end:
        if (!in_file_) {
          fault({TapeFaultKind::block_outside_file, block_offset_, 0, kind});
          return;
        }
        file_.sound = file_.sound && checksum_right;
        end_file(true);
        return;
    }
  }

  void end_file(bool complete) {
    in_file_ = false;
    file_.complete = complete;
    file_.sound = file_.sound && complete;
    visitor_.on_file_end(file_);
  }

  void end_of_tape() {
    summary_.size = offset_;
    report_garbage();
    if (state_ != State::seek) fault({TapeFaultKind::cut_short, block_offset_});
    if (sync_pending_) {
      // A 0x3C at the very end begins a sync mark: a TO one after a 0x01, unless the tape
      // is a MO one (whose leader ends in 0x01).
      const bool to = before_sync_ == kToSyncFirst && summary_.family != Family::mo;
      fault({TapeFaultKind::cut_short, offset_ - (to ? 2 : 1)});
    }
    if (in_file_) {
      fault({TapeFaultKind::no_end_block, offset_});
      end_file(false);
    }
  }

  // Largest first, so that nothing is padded.
  ByteSource& source_;
  TapeVisitor& visitor_;
  std::unique_ptr<std::uint8_t[]> chunk_;  // what the source gave last
  std::uint64_t offset_ = 0;               // of the byte being taken
  std::uint64_t garbage_first_ = 0;
  std::uint64_t garbage_last_ = 0;
  // The block being read: where it starts, its payload's length, what of it is in.
  std::uint64_t block_offset_ = 0;
  std::size_t expected_ = 0;
  std::size_t filled_ = 0;
  TapeFileEnd file_;
  TapeSummary summary_;
  State state_ = State::seek;
  Family family_ = Family::mo;  // of the block being read
  const bool wants_data_;
  std::uint8_t previous_ = 0;
  bool sync_pending_ = false;  // the last byte was a 0x3C between blocks
  std::uint8_t before_sync_ = 0;
  bool garbage_ = false;   // garbage seen since the last block
  std::uint8_t kind_ = 0;  // of the block being read
  bool in_file_ = false;
  std::uint8_t payload_[256] = {};
};

}  // namespace

TapeSummary read_tape(ByteSource& source, TapeVisitor& visitor) {
  return Reader(source, visitor).run();
}

}  // namespace morvelan::cassette
