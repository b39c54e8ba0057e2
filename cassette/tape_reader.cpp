#include "cassette/tape_reader.h"

#include <cstring>
#include <memory>
#include <new>

#include "cassette/byte_sum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How many leader bytes of either family start `bytes`.
std::size_t leader_run(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i mo = _mm_set1_epi8(static_cast<char>(kMoFraming.leader_byte));
  const __m128i to = _mm_set1_epi8(static_cast<char>(kToFraming.leader_byte));
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const unsigned leader = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, mo), _mm_cmpeq_epi8(v, to))));
    if (leader != 0xFFFFu) return i + static_cast<std::size_t>(__builtin_ctz(~leader));
  }
#endif
  while (i < size && is_leader_byte(bytes[i])) ++i;
  return i;
}

// Goes through the tape byte by byte. Between blocks it looks for a sync mark: a 0x3C
// followed by 0x5A starts a MO block, a 0x3C after a 0x01 and followed by a block kind a
// TO block (a TO block never has the kind 0x5A, so a MO leader's last 0x01 before 3C 5A
// does not make a TO block). Inside a block it gathers the kind, the length byte, the
// payload and the checksum, then hands the block to `take_block`.
class Reader {
 public:
  Reader(ByteSource& source, TapeVisitor& visitor)
      : source_(source),
        visitor_(visitor),
        sum_(fastest_byte_sum()),
        copy_sum_(fastest_byte_copy_sum()),
        wants_data_(visitor.wants_data()) {
    if (wants_data_ && visitor.joins_data()) {
      joined_.reset(new std::uint8_t[kJoinedData + kPayloadSlack]());
    }
  }

  TapeSummary run() {
    for (;;) {
      const std::uint8_t* chunk = nullptr;
      std::size_t got = 0;
      if (!source_.lend(chunk, got)) {
        summary_.read_ok = false;
        return summary_;
      }
      if (got == 0) break;
      take_chunk(chunk, got);
    }
    end_of_tape();
    return summary_;
  }

 private:
  enum class State { seek, kind, length, payload, checksum };

  // Byte by byte but for the two runs that make up nearly all of a tape, taken whole: a
  // block's payload, and the leader bytes between blocks. Both give what take_byte would.
  void take_chunk(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
      if (const std::size_t past = data_blocks(bytes, size, i); past != i) {
        i = past;
        continue;
      }
      if (state_ == State::payload) {
        std::size_t run = expected_ - filled_;
        if (run > size - i) run = size - i;
        std::memcpy(payload_ + filled_, bytes + i, run);
        filled_ += run;
        i += run;
        offset_ += run;
        previous_ = bytes[i - 1];
        if (filled_ == expected_) state_ = State::checksum;
      } else if (state_ == State::seek && !sync_pending_ && bytes[i] == kSyncFirst &&
                 whole_block(bytes, size, i)) {
        continue;
      } else if (state_ == State::seek && !sync_pending_ && is_leader_byte(bytes[i])) {
        const std::size_t from = i;
        i += leader_run(bytes + i, size - i);
        offset_ += i - from;
        previous_ = bytes[i - 1];
      } else {
        take_byte(bytes[i++]);
      }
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

  // A block that lies whole in the chunk from its 0x3C at `i`, read in place as seek() and
  // the states after it would read it; false (nothing taken) for anything else.
  bool whole_block(const std::uint8_t* bytes, std::size_t size, std::size_t& i) {
    if (size - i < 4) return false;
    const std::uint8_t before = i > 0 ? bytes[i - 1] : previous_;
    Family family;
    std::size_t payload_at;
    std::size_t payload_size;
    if (bytes[i + 1] == kMoSyncSecond) {
      if (!is_block_kind(bytes[i + 2])) return false;
      family = Family::mo;
      kind_ = bytes[i + 2];
      payload_size = static_cast<std::uint8_t>(bytes[i + 3] - 2);
      payload_at = i + 4;
    } else if (before == kToSyncFirst && is_block_kind(bytes[i + 1])) {
      family = Family::to;
      kind_ = bytes[i + 1];
      payload_size = bytes[i + 2];
      payload_at = i + 3;
    } else {
      return false;
    }
    const std::size_t end = payload_at + payload_size + 1;  // past the checksum
    if (end + kPayloadSlack > size) return false;
    family_ = family;
    block_offset_ = family == Family::mo ? offset_ : offset_ - 1;
    const std::uint8_t checksum = bytes[end - 1];
    offset_ += end - i;
    previous_ = checksum;
    i = end;
    take_block(bytes + payload_at, payload_size, checksum);
    return true;
  }

  // Sound data blocks of the open file one after the other, each after its leader and lying
  // whole in the chunk: nearly all of a tape. They are taken here in one tight loop, with
  // what take_block does for such a block; the first thing that is not one (another kind of
  // block, a wrong checksum, garbage, the chunk's end) is left untouched to the general
  // path. Returns where the blocks taken end (`from` for none).
  std::size_t data_blocks(const std::uint8_t* bytes, std::size_t size, std::size_t from) {
    if (!in_file_ || state_ != State::seek || sync_pending_ || garbage_ ||
        family_ != *summary_.family) {
      return from;
    }
    constexpr auto kData = static_cast<std::uint8_t>(BlockKind::data);
    const bool mo = family_ == Family::mo;
    const Framing& framing = framing_of(family_);
    // From the start of the leader to the 0x3C, when the leader is the framing's own: the
    // TO sync mark's 0x01 is a leader byte too.
    const std::size_t usual_leader = framing.leader_size + (mo ? 0 : 1);
    const std::size_t head = mo ? 4 : 3;  // from the 0x3C to the payload
    // The state in locals while the loop runs: the visitor's calls could reach the members.
    std::size_t i = from;
    std::uint64_t data_size = 0;
    std::uint64_t blocks = 0;
    std::uint8_t last = previous_;
    // Payloads joined for the visitor that takes them so: one call for many blocks.
    std::uint8_t* const joined = joined_.get();
    std::size_t joined_size = 0;
    for (;;) {
      std::size_t at = i + usual_leader;
      if (at >= size || bytes[at] != kSyncFirst ||
          leader_run(bytes + i, usual_leader) != usual_leader) {
        at = i + leader_run(bytes + i, size - i);
      }
      if (size - at < head + 1) break;
      std::size_t payload_size;
      if (mo) {
        if (bytes[at] != kSyncFirst || bytes[at + 1] != kMoSyncSecond || bytes[at + 2] != kData)
          break;
        payload_size = static_cast<std::uint8_t>(bytes[at + 3] - 2);
      } else {
        const std::uint8_t before = at > 0 ? bytes[at - 1] : last;
        if (before != kToSyncFirst || bytes[at] != kSyncFirst || bytes[at + 1] != kData) break;
        payload_size = bytes[at + 2];
      }
      const std::size_t end = at + head + payload_size + 1;  // past the checksum
      if (end + kPayloadSlack > size) break;
      const std::uint8_t* payload = bytes + at + head;
      const std::uint8_t checksum = bytes[end - 1];
      // Joined payloads are copied while they are summed: a block found wrong is then left
      // where the next one goes.
      if (joined != nullptr && kJoinedData - joined_size < payload_size) {
        visitor_.on_data(joined, joined_size);
        joined_size = 0;
      }
      const auto sum = static_cast<std::uint8_t>(
          joined != nullptr ? copy_sum_(payload, payload_size, joined + joined_size)
                            : sum_(payload, payload_size));
      const auto wanted = mo ? static_cast<std::uint8_t>(0x100 - sum)
                             : static_cast<std::uint8_t>(kData + payload_size + sum);
      if (checksum != wanted) break;
      data_size += payload_size;
      ++blocks;
      last = checksum;
      if (joined != nullptr) {
        joined_size += payload_size;
      } else if (wants_data_) {
        visitor_.on_data(payload, payload_size);
      }
      i = end;
    }
    if (joined_size != 0) visitor_.on_data(joined, joined_size);
    offset_ += i - from;
    previous_ = last;
    file_.size += data_size;
    file_.data_blocks += blocks;
    return i;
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
    const bool checksum_right = checksum == checksum_of(kind, payload, filled);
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

  // What block_checksum gives, from the fastest byte sum.
  std::uint8_t checksum_of(BlockKind kind, const std::uint8_t* payload, std::size_t size) const {
    const std::uint32_t sum = sum_(payload, size);
    if (family_ == Family::mo) return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    return static_cast<std::uint8_t>(static_cast<unsigned>(kind) + length_byte(family_, size) +
                                     sum);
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
  const ByteSumKernel sum_;
  const ByteCopySumKernel copy_sum_;
  std::unique_ptr<std::uint8_t[]> joined_;  // for a visitor that joins data
  std::uint64_t offset_ = 0;                // of the byte being taken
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
  std::uint8_t payload_[256 + kPayloadSlack] = {};
};

}  // namespace

TapeSummary read_tape(ByteSource& source, TapeVisitor& visitor) {
  return Reader(source, visitor).run();
}

const char* tape_fault_name(TapeFaultKind kind) {
  switch (kind) {
    case TapeFaultKind::bad_checksum:
      return "bad checksum";
    case TapeFaultKind::cut_short:
      return "block cut short";
    case TapeFaultKind::garbage:
      return "bytes that are no block";
    case TapeFaultKind::bad_header:
      return "header block too short";
    case TapeFaultKind::block_outside_file:
      return "block outside a file";
    case TapeFaultKind::header_in_file:
      return "file without its end block";
    case TapeFaultKind::no_end_block:
      return "tape ends inside a file";
    case TapeFaultKind::mixed_families:
      return "MO and TO blocks on one tape";
  }
  return "";
}

}  // namespace morvelan::cassette
