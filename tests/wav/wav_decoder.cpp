#include "tests/wav/wav_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace morvelan::wav_test {
namespace {

std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The times of the level changes, in seconds. A level is only taken once the signal is
// clearly past a quarter of its peak on either side, so that silence and low noise around
// zero change nothing.
std::vector<double> level_changes(const Wave& wave) {
  int peak = 0;
  for (std::int16_t s : wave.samples) peak = std::max(peak, std::abs(int{s}));
  const int threshold = std::max(peak / 4, 1);
  std::vector<double> changes;
  int state = 0;
  for (std::size_t i = 0; i < wave.samples.size(); ++i) {
    const int s = wave.samples[i];
    const int now = s > threshold ? 1 : s < -threshold ? -1 : state;
    if (now != state) {
      changes.push_back(static_cast<double>(i) / wave.rate);
      state = now;
    }
  }
  return changes;
}

std::string at(double seconds) {
  return " at " + std::to_string(seconds) + " s";
}

// Gathers the bytes of one block once its sync has been found; shared by both families.
class BlockBuilder {
 public:
  explicit BlockBuilder(cassette::Family family) : family_(family) {}

  void begin(double sync_start, std::size_t leader) {
    block_ = DecodedBlock{};
    block_.sync_start = sync_start;
    block_.leader_bytes = leader;
    stage_ = 0;
  }

  // True when the byte completed the block.
  bool take(std::uint8_t byte, double end, Decoded& out) {
    switch (stage_) {
      case 0:
        block_.kind = byte;
        stage_ = 1;
        return false;
      case 1:
        block_.length = byte;
        remaining_ = family_ == cassette::Family::mo ? static_cast<std::uint8_t>(byte - 2) : byte;
        stage_ = remaining_ == 0 ? 3 : 2;
        return false;
      case 2:
        block_.payload.push_back(byte);
        if (--remaining_ == 0) stage_ = 3;
        return false;
      default:
        break;
    }
    block_.checksum = byte;
    unsigned sum = 0;
    for (std::uint8_t b : block_.payload) sum += b;
    if (family_ == cassette::Family::mo) {
      block_.checksum_ok = (sum + byte) % 256 == 0;
    } else {
      block_.checksum_ok = (block_.kind + block_.length + sum) % 256 == byte;
    }
    block_.end = end;
    if (!block_.checksum_ok) {
      out.faults.push_back("bad checksum in block " + std::to_string(out.blocks.size()) + at(end));
    }
    out.blocks.push_back(block_);
    return true;
  }

 private:
  cassette::Family family_;
  DecodedBlock block_;
  int stage_ = 0;
  std::size_t remaining_ = 0;
};

// MO: a change at every cell boundary, and one in the middle of a cell holding a 1.
void decode_mo(const std::vector<double>& changes, Decoded& out) {
  constexpr double kCell = 833e-6;
  BlockBuilder builder(cassette::Family::mo);
  bool in_block = false;
  bool half = false;  // the first half of a 1 has been read
  std::uint32_t shift = 0;
  int bits_in_byte = 0;
  std::uint8_t byte = 0;
  // Leader bytes: 1 bits seven 0 bits apart, counted as each bit arrives, remembered for
  // the last 32 bits since the sync's 16 bits come between the leader and its detection.
  std::size_t leader_ones = 0;
  int zeros = 8;
  std::size_t bit_index = 0;
  std::size_t leader_at[32] = {};

  auto lose = [&](const std::string& why, double t) {
    if (in_block)
      out.faults.push_back(why + " in block " + std::to_string(out.blocks.size()) + at(t));
    in_block = false;
    half = false;
    shift = 0;
    leader_ones = 0;
    zeros = 8;
  };
  auto bit = [&](int b, double end) {
    if (!in_block) {
      shift = (shift << 1) | static_cast<std::uint32_t>(b);
      if (b) {
        leader_ones = zeros == 7 && leader_ones > 0 ? leader_ones + 1 : 1;
        zeros = 0;
      } else {
        ++zeros;
      }
      leader_at[bit_index % 32] = leader_ones;
      if ((shift & 0xFFFFFF) == 0x013C5A && bit_index >= 16) {
        builder.begin(end - 16 * kCell, leader_at[(bit_index - 16) % 32]);
        in_block = true;
        bits_in_byte = 0;
        byte = 0;
      }
      ++bit_index;
      return;
    }
    ++bit_index;
    byte = static_cast<std::uint8_t>(byte << 1 | b);
    if (++bits_in_byte == 8) {
      if (builder.take(byte, end, out)) {
        in_block = false;
        shift = 0;
        leader_ones = 0;
        zeros = 8;
      }
      bits_in_byte = 0;
      byte = 0;
    }
  };

  for (std::size_t i = 1; i < changes.size(); ++i) {
    const double d = changes[i] - changes[i - 1];
    if (d < 0.25 * kCell || d > 1.5 * kCell) {
      lose(d < 0.25 * kCell ? "noise" : "lost sync", changes[i - 1]);
    } else if (d < 0.75 * kCell) {
      if (half) bit(1, changes[i]);
      half = !half;
    } else if (half) {
      // A whole cell after half of one: out of step by half a cell.
      lose("lost sync", changes[i - 1]);
      bit(0, changes[i]);
    } else {
      bit(0, changes[i]);
    }
  }
  if (in_block) out.faults.push_back("the sound ends inside a block");
}

// TO: each level change labelled by the period around it (short for a 1, long for a 0),
// then read as a serial line: a 0 start bit, eight bits, two 1 stop bits.
void decode_to(const std::vector<double>& changes, Decoded& out) {
  constexpr double kBit = 1.0 / 900;
  constexpr double kOne = 1.0 / 6300;
  constexpr double kZero = 1.0 / 4500;
  constexpr double kSplit = (kOne + kZero) / 2;
  struct Event {
    double t;
    int label;  // 1, 0, or -1 for what is neither
  };
  std::vector<Event> events;
  for (std::size_t i = 1; i + 1 < changes.size(); ++i) {
    const double p = changes[i + 1] - changes[i - 1];
    const int label = p < 0.6 * kOne || p > 1.6 * kZero ? -1 : p < kSplit ? 1 : 0;
    events.push_back({changes[i], label});
  }
  auto first_at = [&](double t) {
    return std::lower_bound(events.begin(), events.end(), t,
                            [](const Event& e, double v) { return e.t < v; });
  };
  // The value of the line over the middle half of a bit: -1 when it is neither.
  auto bit_value = [&](double bit_start) {
    int votes[3] = {0, 0, 0};
    for (auto it = first_at(bit_start + kBit / 4);
         it != events.end() && it->t < bit_start + 3 * kBit / 4; ++it) {
      ++votes[it->label + 1];
    }
    if (votes[2] > votes[1] && votes[2] > votes[0]) return 1;
    if (votes[1] > votes[2] && votes[1] > votes[0]) return 0;
    return -1;
  };
  // The start of the next start bit from `from`, or a negative time when there is none.
  auto next_start = [&](double from) {
    for (auto it = first_at(from); it != events.end(); ++it) {
      if (it->label == 0) return it->t - kZero / 4;
    }
    return -1.0;
  };

  BlockBuilder builder(cassette::Family::to);
  bool in_block = false;
  double previous_start = -1;
  std::uint8_t previous = 0;
  std::size_t leader = 0;
  double from = 0;
  for (;;) {
    const double start = next_start(from);
    if (start < 0) break;
    const bool contiguous = previous_start >= 0 && start - previous_start > 10.5 * kBit &&
                            start - previous_start < 11.5 * kBit;
    if (in_block && !contiguous) {
      out.faults.push_back("lost sync in block " + std::to_string(out.blocks.size()) +
                           at(previous_start + 11 * kBit));
      in_block = false;
      leader = 0;
    }
    int bits[11];
    bool framed = true;
    for (int k = 0; k < 11; ++k) {
      bits[k] = bit_value(start + k * kBit);
      if (bits[k] < 0) framed = false;
    }
    if (bits[0] != 0) {
      // Not a start bit after all.
      if (in_block) {
        out.faults.push_back("lost sync in block " + std::to_string(out.blocks.size()) + at(start));
        in_block = false;
      }
      previous_start = -1;
      from = start + kBit / 2;
      continue;
    }
    if (!framed || bits[9] != 1 || bits[10] != 1) {
      if (in_block) {
        out.faults.push_back("framing error in block " + std::to_string(out.blocks.size()) +
                             at(start));
        in_block = false;
      }
      previous_start = -1;
      leader = 0;
      from = start + kBit / 2;
      continue;
    }
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>(byte | bits[k + 1] << k);
    const double end = start + 11 * kBit;
    if (in_block) {
      if (builder.take(byte, end, out)) {
        in_block = false;
        leader = 0;
        previous = 0;
      }
    } else {
      if (!contiguous) {
        leader = 0;
        previous = 0;
      }
      if (byte == 0x3C && previous == 0x01 && leader > 0) {
        builder.begin(previous_start, leader);
        in_block = true;
      } else if (byte == 0xFF) {
        leader = previous == 0xFF ? leader + 1 : 1;
      } else if (byte != 0x01) {
        leader = 0;
      }
      previous = byte;
    }
    previous_start = start;
    from = start + 10.5 * kBit;
  }
  if (in_block) out.faults.push_back("the sound ends inside a block");
}

}  // namespace

Wave parse_wav(const std::vector<std::uint8_t>& file, std::string& error) {
  Wave wave;
  error.clear();
  const std::uint8_t* p = file.data();
  if (file.size() < 44 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    error = "not a RIFF WAVE file";
    return wave;
  }
  if (u32(p + 4) != file.size() - 8) {
    error = "the RIFF size is not the file's";
    return wave;
  }
  std::size_t at = 12;
  bool format = false;
  while (at + 8 <= file.size()) {
    const std::uint32_t size = u32(p + at + 4);
    const std::uint8_t* body = p + at + 8;
    if (at + 8 + size > file.size()) {
      error = "a chunk runs past the end";
      return wave;
    }
    if (std::memcmp(p + at, "fmt ", 4) == 0 && size >= 16) {
      if (u16(body) != 1 || u16(body + 2) != 1 || u16(body + 14) != 16 || u16(body + 12) != 2 ||
          u32(body + 8) != 2 * u32(body + 4)) {
        error = "not 16-bit mono PCM";
        return wave;
      }
      wave.rate = u32(body + 4);
      format = true;
    } else if (std::memcmp(p + at, "data", 4) == 0) {
      if (!format || size % 2 != 0) {
        error = "a data chunk without its format, or of an odd size";
        return wave;
      }
      wave.samples.resize(size / 2);
      for (std::size_t i = 0; i < wave.samples.size(); ++i) {
        wave.samples[i] = static_cast<std::int16_t>(u16(body + 2 * i));
      }
      return wave;
    }
    at += 8 + size + size % 2;
  }
  error = "no data chunk";
  return wave;
}

Decoded decode(const Wave& wave, cassette::Family family) {
  Decoded out;
  if (wave.rate == 0) return out;
  out.duration = static_cast<double>(wave.samples.size()) / wave.rate;
  const std::vector<double> changes = level_changes(wave);
  if (changes.empty()) return out;
  out.first_change = changes.front();
  out.last_change = changes.back();
  if (family == cassette::Family::mo) {
    decode_mo(changes, out);
  } else {
    decode_to(changes, out);
  }
  return out;
}

}  // namespace morvelan::wav_test
