/*
 * Turns the sampled sound of a cassette into framed tape bytes. Samples go through
 * SoundDecoder::push into one Lane per channel and family still in question; a lane filters them,
 * times the zero crossings, and builds bits, bytes and blocks, which it tells to a SoundVisitor.
 * Lanes hold their events back until one of them reads a block with a right checksum, and commit()
 * then keeps that lane and drops the others. finish() has to follow the last push, or a block
 * still open and a choice still pending go untold. RecordingTape drives this on demand: read()
 * pulls a chunk of WAV, the decoder calls TapeWriter, and the bytes it frames are handed out.
 */
#include "cassette/sound_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cassette/block_format.h"

namespace morvelan::cassette {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Both lengths are in seconds at true speed; a lane multiplies them by the sample rate. At 44,100
// Hz a MO cell is about 36.7 frames and a TO bit is 49.
constexpr double kMoCellSeconds = 833e-6;
constexpr double kToBitSeconds = 1.0 / 900;
// Four half periods of each tone, and the split between them.
constexpr double kToSpanOne = 4.0 / (2 * 6300);
constexpr double kToSpanZero = 4.0 / (2 * 4500);
// About 317 microseconds for a one and 444 for a zero put the split near 381.
constexpr double kToSpanSplit = (kToSpanOne + kToSpanZero) / 2;

// How far the tracked period may stray from the true one.
constexpr double kSlowest = 0.8;
// These are speeds, so they divide a period: a nominal 49 frames may be tracked from 49 / 1.25 =
// 39.2 up to 49 / 0.8 = 61.25.
constexpr double kFastest = 1.25;

// Blocks and losses a candidate keeps before the candidate to follow is chosen.
constexpr std::size_t kPendingEvents = 24;

// A second-order section of the cookbook's Butterworth filters, transposed direct form II.
struct Biquad {
  // The defaults pass the signal through unchanged. z1 and z2 carry the filter's memory from
  // sample to sample, so one Biquad serves one stream only.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;

  // The coefficients are divided by a0 here, so that run() needs no division. The frequency has to
  // stay below half the rate for the filter to be stable.
  static Biquad make(double rate, double frequency, bool high) {
    Biquad f;
    const double w = 2 * kPi * frequency / rate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2 * std::sqrt(0.5));
    const double a0 = 1 + alpha;
    if (high) {
      f.b0 = (1 + cw) / 2 / a0;
      f.b1 = -(1 + cw) / a0;
    } else {
      f.b0 = (1 - cw) / 2 / a0;
      f.b1 = (1 - cw) / a0;
    }
    f.b2 = f.b0;
    f.a1 = -2 * cw / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
  }
  // First order: a step decays without crossing zero, so a held level never looks like a
  // change of level.
  static Biquad make_first_order_high(double rate, double frequency) {
    Biquad f;
    const double k = std::tan(kPi * frequency / rate);
    f.b0 = 1 / (1 + k);
    f.b1 = -f.b0;
    f.b2 = 0;
    f.a1 = (k - 1) / (k + 1);
    f.a2 = 0;
    return f;
  }
  double run(double x) {
    const double y = b0 * x + z1;
    // z1 takes the old z2, so it must be updated before z2 is.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

}  // namespace

const char* sound_error_name(SoundError error) {
  switch (error) {
    case SoundError::none:
      return "no error";
    case SoundError::rate_too_low_for_to:
      return "a sample rate under 12,600 Hz cannot hold the TO tone of 6300 Hz";
  }
  return "an error";
}

std::string sound_place(double seconds) {
  // Written as a negation so that NaN also becomes 0; a plain seconds < 0 would let it reach the
  // integer conversion.
  if (!(seconds >= 0)) seconds = 0;
  // The small addition keeps a product just under a whole number from losing a hundredth: 0.29 *
  // 100 comes out slightly below 29. 75.5 seconds give 7550 hundredths, shown as 1:15.50.
  const auto hundredths = static_cast<std::uint64_t>(seconds * 100 + 1e-6);
  char text[48];
  std::snprintf(
      text, sizeof text, "%llu:%02u.%02u", static_cast<unsigned long long>(hundredths / 6000),
      static_cast<unsigned>(hundredths / 100 % 60), static_cast<unsigned>(hundredths % 100));
  return text;
}

// One candidate: a channel read as one family, from its filter to its blocks.
struct SoundDecoder::Lane {
  Lane(Family family_, SoundChannel channel_, double rate_)
      : rate(rate_), family(family_), channel(channel_) {
    if (family == Family::mo) {
      high = Biquad::make_first_order_high(rate, 60);
      low = Biquad::make(rate, 4000, false);
      cell_nominal = kMoCellSeconds * rate;
      cell = cell_nominal;
    } else {
      high = Biquad::make(rate, 3000, true);
      // The cap keeps the low-pass under half the sample rate: at 12,600 Hz it is 5670 Hz instead
      // of 8000.
      low = Biquad::make(rate, std::fmin(8000, 0.45 * rate), false);
      bit_nominal = kToBitSeconds * rate;
      bit = bit_nominal;
    }
    // The level follows the signal's peaks, falling by half in 20 ms between them.
    decay = std::pow(0.5, 1.0 / (0.02 * rate));
  }

  // The block being read.
  SoundBlock block;
  // MO: the start of each of the last bits. TO: the last crossings, and the votes of the
  // middle of each bit of the byte being read.
  std::array<double, 32> bit_starts{};
  // Five crossings enclose four half periods, the span that the kToSpan constants measure.
  std::array<double, 5> crossings{};
  std::array<std::array<int, 2>, 10> votes{};
  Biquad high;
  Biquad low;

  double rate;
  double decay;
  double level = 0;
  double last_zero = 0;  // the last zero crossing seen, in frames
  double previous_y = 0;
  double speed_sum = 0;
  // MO: the cell's length in frames, where the last crossing and the cell were.
  double cell_nominal = 0;
  double cell = 0;
  // Negative until the first crossing, which has nothing before it to be measured from.
  double last_crossing = -1;
  double cell_start = 0;
  // TO: the bit's length in frames, the last label's place, the byte being read.
  double bit_nominal = 0;
  double bit = 0;
  double previous_center = 0;
  double byte_start = 0;
  // Negative when no byte precedes, at the start and after a loss; gaps between bytes are then not
  // judged.
  double previous_byte_start = -1;
  double sync_start = 0;

  std::uint64_t frame = 0;  // of the next sample
  // Counts events pushed out of `pending` as well, so finish() can compare candidates by all they
  // found.
  std::uint64_t told = 0;   // blocks and losses given
  std::uint64_t steady_bits = 0;
  std::uint64_t bit_count = 0;
  std::uint64_t crossing_count = 0;

  // Events kept until this candidate is chosen, or told straight once it is.
  struct Event {
    SoundLoss loss;
    bool is_loss;
  };
  std::vector<Event> pending;
  SoundVisitor* visitor = nullptr;

  std::size_t payload_size = 0;
  std::size_t bytes_read = 0;
  // 0 until the signal first clears the threshold; that first excursion sets a side without
  // reporting a crossing.
  int sign = 0;   // the side of zero the signal was last clearly on
  int stage = 0;  // 0 kind, 1 length, 2 payload, 3 checksum
  int bits_in_byte = 0;
  int previous_label = -1;
  int leader_bytes = 0;
  std::uint32_t shift = 0;
  Family family;
  SoundChannel channel;
  std::uint8_t byte = 0;
  std::uint8_t previous_byte = 0;
  bool chosen = false;
  bool sound_block = false;
  bool in_block = false;
  bool half = false;
  bool in_byte = false;

  // Above 1 for a tape running fast, whose tracked period is shorter than the nominal one.
  double speed() const { return family == Family::mo ? cell_nominal / cell : bit_nominal / bit; }

  void tell(bool is_loss, const SoundLoss& loss) {
    ++told;
    if (chosen) {
      if (is_loss) {
        visitor->on_loss(loss);
      } else {
        visitor->on_block(loss.block);
      }
      return;
    }
    // When full, the oldest event gives way, so a candidate chosen late tells its latest 24 events
    // and the earlier ones are not reported.
    if (pending.size() == kPendingEvents) pending.erase(pending.begin());
    pending.push_back({loss, is_loss});
  }

  void flush_pending() {
    for (const Event& event : pending) {
      if (event.is_loss) {
        visitor->on_loss(event.loss);
      } else {
        visitor->on_block(event.loss.block);
      }
    }
    pending.clear();
  }

  // Blocks.
  void begin_block(double start) {
    in_block = true;
    stage = 0;
    bytes_read = 0;
    payload_size = 0;
    speed_sum = 0;
    block = SoundBlock{};
    block.family = family;
    block.channel = channel;
    // Interpolated times can fall below 0, and converting a negative double to an unsigned integer
    // is undefined.
    block.start = start > 0 ? static_cast<std::uint64_t>(start) : 0;
  }

  void lose(double at, SoundLossKind kind = SoundLossKind::lost) {
    // Outside a block there is nothing to lose, so the callers report a break in the signal
    // without checking first.
    if (!in_block) return;
    in_block = false;
    SoundLoss loss;
    loss.kind = kind;
    loss.bytes_read = bytes_read;
    loss.block = block;
    loss.block.end = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    // The mean speed over the bytes read; with none read yet, the speed tracked at this moment
    // stands in.
    loss.block.speed = bytes_read > 0 ? speed_sum / static_cast<double>(bytes_read) : speed();
    tell(true, loss);
  }

  // Walks the block through kind, length, payload and checksum. The byte that completes it clears
  // in_block, which to_byte_end() looks at afterwards.
  void take_byte(std::uint8_t value, double end) {
    ++bytes_read;
    speed_sum += speed();
    switch (stage) {
      case 0:
        block.kind = value;
        stage = 1;
        return;
      case 1:
        block.length = value;
        // MO's length counts two bytes beyond the payload. The subtraction wraps within a byte, so
        // a length of 0 means 254 payload bytes and 1 means 255; frame_lost_block() must use the
        // same rule.
        payload_size = family == Family::mo ? static_cast<std::uint8_t>(value - 2) : value;
        // An empty payload has to skip stage 2, which stores a byte before it compares sizes and
        // would take the checksum for data.
        stage = payload_size == 0 ? 3 : 2;
        return;
      case 2:
        block.payload[block.size++] = value;
        if (block.size == payload_size) stage = 3;
        return;
      default:
        break;
    }
    block.checksum = value;
    block.checksum_ok = block_checksum(family, static_cast<BlockKind>(block.kind),
                                       block.payload.data(), block.size) == value;
    block.end = static_cast<std::uint64_t>(end);
    block.speed = speed_sum / static_cast<double>(bytes_read);
    in_block = false;
    // SoundDecoder::push looks at this flag after the chunk and commits to the lane that set it.
    if (block.checksum_ok) sound_block = true;
    SoundLoss event;
    event.block = block;
    tell(false, event);
  }

  // MO: a bit and the time its cell ends.
  void mo_bit(int value, double end) {
    ++steady_bits;
    // A ring of the last 32 bit starts, indexed by the running bit count, so that the start of a
    // mark can be found once its last bit is in.
    bit_starts[bit_count % bit_starts.size()] = end - cell;
    ++bit_count;
    if (!in_block) {
      shift = shift << 1 | static_cast<std::uint32_t>(value);
      // Two leader bytes, then the sync mark.
      if (shift == 0x01013C5A) {
        // The mark is the last 16 bits, and bit_count is already past them, so this picks the
        // first bit of 0x3C: the block starts at its sync mark, not at its leader.
        begin_block(bit_starts[(bit_count - 16) % bit_starts.size()]);
        bits_in_byte = 0;
        byte = 0;
        shift = 0;
      }
      return;
    }
    // MO bits arrive highest first.
    byte = static_cast<std::uint8_t>(byte << 1 | value);
    if (++bits_in_byte == 8) {
      bits_in_byte = 0;
      take_byte(byte, end);
      byte = 0;
    }
  }

  void mo_lost(double at) {
    lose(at);
    // Clearing this freezes the tracked cell until eight more bits are read, and clearing `shift`
    // makes the next block show its leader and mark afresh.
    steady_bits = 0;
    half = false;
    shift = 0;
  }

  // Sorts the distance between crossings by its ratio to the tracked cell: about 0.5 is half a
  // cell and two in a row make a 1, about 1 is a whole cell and makes a 0. With a cell of 36.7
  // frames, 18 gives 0.49 and 37 gives 1.01. Under 0.3 or over 1.5 fits neither, and the block is
  // lost.
  void mo_crossing(double t) {
    if (last_crossing < 0) {
      last_crossing = t;
      cell_start = t;
      return;
    }
    const double d = t - last_crossing;
    last_crossing = t;
    const double r = d / cell;
    if (r < 0.3 || r > 1.5) {
      // last_crossing has already moved on, so t - d recovers the crossing before this one, the
      // last place that still made sense.
      mo_lost(t - d);
      cell_start = t;
      return;
    }
    if (r < 0.75) {
      if (half) {
        // The whole cell is measured, not its second half, so a crossing shifted in the middle
        // does not disturb the tracking.
        track_cell(t - cell_start);
        mo_bit(1, t);
        cell_start = t;
      }
      half = !half;
      return;
    }
    if (half) {
      // A whole cell after half of one: out of step by half a cell.
      mo_lost(t - d);
    }
    track_cell(d);
    mo_bit(0, t);
    cell_start = t;
  }

  // The cell follows what is measured once eight bits in a row were read (noise between
  // blocks moves nothing), within the speeds a deck may have.
  void track_cell(double measured) {
    if (steady_bits < 8) return;
    if (measured < cell_nominal / kFastest || measured > cell_nominal / kSlowest) return;
    // Moves 8% of the way, so one jittery crossing hardly counts: from 36.7 frames, a measured 38
    // gives about 36.8.
    cell += 0.08 * (measured - cell);
    if (cell < cell_nominal / kFastest) cell = cell_nominal / kFastest;
    if (cell > cell_nominal / kSlowest) cell = cell_nominal / kSlowest;
  }

  // TO: labels of the tone around each crossing, read as a serial line.
  void to_crossing(double t) {
    crossings[crossing_count % crossings.size()] = t;
    ++crossing_count;
    if (crossing_count < crossings.size()) return;
    // After the increment this slot holds the oldest of the five: with a count of 7, the newest is
    // in slot 1 and the oldest in slot 2.
    const double first = crossings[(crossing_count - crossings.size()) % crossings.size()];
    const double span = t - first;
    const double center = (t + first) / 2;
    // Undoes the tape's speed, so that the fixed limits hold. With a bit 10% long, a 6300 Hz span
    // of 349 microseconds is judged as 317.
    const double scale = bit_nominal / bit / rate;  // seconds at true speed per frame
    const double seconds = span * scale;
    int label = seconds < kToSpanSplit ? 1 : 0;
    // Spans under about 190 or over about 711 microseconds belong to neither tone.
    if (seconds < 0.6 * kToSpanOne || seconds > 1.6 * kToSpanZero) label = -1;
    to_label(label, center);
  }

  // Outside a byte, waits for the change from 1 to 0 that opens a start bit; inside one, adds the
  // label to the votes for the bit it falls in. Bytes are spaced 11 bits apart, which the limits
  // on silence between them allow for.
  void to_label(int label, double center) {
    if (!in_byte) {
      if (label == 0 && previous_label == 1) {
        // The edge lies somewhere between the last label of 1 and the first of 0; halfway is the
        // estimate.
        const double start = (center + previous_center) / 2;
        if (in_block && previous_byte_start >= 0 && start - previous_byte_start > 11.6 * bit) {
          to_lost(previous_byte_start + 11 * bit);
        }
        in_byte = true;
        byte_start = start;
        for (auto& v : votes) v = {0, 0};
      } else if (in_block && previous_byte_start >= 0 && center - previous_byte_start > 12 * bit) {
        // No start bit came when the next byte was due, so the block ends where the previous byte
        // did.
        to_lost(previous_byte_start + 11 * bit);
      }
      previous_label = label;
      previous_center = center;
      if (!in_byte || label < 0) return;
    }
    previous_label = label;
    previous_center = center;
    const double at = (center - byte_start) / bit;
    // Closes the byte inside its stop bit, before the next start bit can come at 11. This is
    // tested before unclear labels are dropped, so a byte also ends when the tone fades.
    if (at > 9.8) {
      to_byte_end();
      return;
    }
    if (label < 0) return;
    const auto k = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(k);
    // Labels near a bit's edges mix two tones and are left out. At 3.45 bits, k is 3 and the
    // fraction 0.45, a vote for data bit 2, as bit 0 is the start bit.
    if (k < votes.size() && frac > 0.2 && frac < 0.8) ++votes[k][label];
  }

  void to_lost(double at) {
    lose(at);
    // With no previous byte the next gap counts as 0, which is neither contiguous nor a leader
    // pair, so reading resumes only from a new leader.
    previous_byte_start = -1;
    leader_bytes = 0;
    previous_byte = 0;
  }

  void to_byte_end() {
    in_byte = false;
    std::array<int, 10> bits{};
    bool framed = true;
    for (std::size_t k = 0; k < votes.size(); ++k) {
      const int ones = votes[k][1];
      const int zeros = votes[k][0];
      // A tie, or a bit without votes, is undecided and spoils the whole byte.
      bits[k] = ones > zeros ? 1 : zeros > ones ? 0 : -1;
      if (bits[k] < 0) framed = false;
    }
    if (!framed || bits[0] != 0 || bits[9] != 1) {
      to_lost(byte_start);
      return;
    }
    std::uint8_t value = 0;
    // TO data bits arrive lowest first, after the start bit.
    for (int k = 0; k < 8; ++k) value = static_cast<std::uint8_t>(value | bits[k + 1] << k);
    const double gap = previous_byte_start >= 0 ? byte_start - previous_byte_start : 0;
    const bool contiguous = gap > 10.4 * bit && gap < 11.6 * bit;
    // The bit follows the bytes read one after another. Two leader bytes in a row (only
    // their start bits are 0, so they read right whatever the speed) pull it to any speed
    // a deck may have, the leader before a block being long enough to get there.
    const bool leader_pair = value == 0xFF && previous_byte == 0xFF && !in_block &&
                             gap > 11 * bit_nominal / kFastest && gap < 11 * bit_nominal / kSlowest;
    if (contiguous || leader_pair) {
      // With a bit of 49 frames, leader bytes 594 frames apart are 12.1 bits, too far to be
      // contiguous but a valid pair. Half the way to 594 / 11 = 54 gives 51.5; the next gap is
      // then 11.5 bits, contiguous, and moves it by a quarter, to about 52.1.
      bit += (contiguous ? 0.25 : 0.5) * (gap / 11 - bit);
      if (bit < bit_nominal / kFastest) bit = bit_nominal / kFastest;
      if (bit > bit_nominal / kSlowest) bit = bit_nominal / kSlowest;
    }
    const double start = byte_start;
    previous_byte_start = byte_start;
    if (in_block) {
      if (!contiguous) {
        to_lost(start);
        return;
      }
      take_byte(value, start + 11 * bit);
      // The byte just taken was the checksum; the next block must bring its own leader.
      if (!in_block) {
        leader_bytes = 0;
        previous_byte = 0;
      }
      return;
    }
    if (!contiguous && !leader_pair) {
      leader_bytes = 0;
      previous_byte = 0;
    }
    // The sequence is at least two 0xFF, then 0x01 and 0x3C. 0x01 leaves leader_bytes as it is,
    // which is why the count still holds when 0x3C arrives.
    if (value == 0x3C && previous_byte == 0x01 && leader_bytes >= 2) {
      begin_block(sync_start);
      leader_bytes = 0;
    } else if (value == 0xFF) {
      ++leader_bytes;
    } else if (value != 0x01) {
      leader_bytes = 0;
    }
    if (value == 0x01) sync_start = start;
    previous_byte = value;
  }
  void crossing(double t) {
    if (family == Family::mo) {
      mo_crossing(t);
    } else {
      to_crossing(t);
    }
  }

  // The samples of this lane's channel.
  void push(const float* x, std::size_t n) {
    // Keeps the threshold above zero in silence, where the decaying level would let the faintest
    // noise count as a crossing.
    const double floor = 1e-4;
    for (std::size_t i = 0; i < n; ++i) {
      const double y = low.run(high.run(x[i]));
      const double a = std::fabs(y);
      level = a > level ? a : level * decay;
      // A crossing is reported once the signal passes a quarter of its recent peak on the other
      // side, so ripple around zero is ignored. The time given is still that of the last zero
      // crossing, not of the later moment when it became certain.
      const double h = 0.25 * level > floor ? 0.25 * level : floor;
      if ((y >= 0) != (previous_y >= 0)) {
        const double step = y - previous_y;
        // Interpolates between two samples: from -1 to 3 the step is 4, and the zero lies 0.75 of
        // a frame before the current sample.
        last_zero = static_cast<double>(frame + i) - (step != 0 ? y / step : 0);
      }
      previous_y = y;
      if (y > h && sign <= 0) {
        if (sign < 0) crossing(last_zero);
        sign = 1;
      } else if (y < -h && sign >= 0) {
        if (sign > 0) crossing(last_zero);
        sign = -1;
      }
    }
    frame += n;
  }

  void finish() {
    if (in_block) lose(static_cast<double>(frame), SoundLossKind::cut_short);
  }
};

SoundDecoder::SoundDecoder(std::uint32_t rate, const SoundOptions& options, SoundVisitor& visitor)
    : visitor_(visitor) {
  const bool to_possible = rate >= kMinToRate;
  // A low rate is an error only if TO was asked for; otherwise the TO lanes are left out and MO is
  // still tried.
  if (options.family == Family::to && !to_possible) {
    error_ = SoundError::rate_too_low_for_to;
    return;
  }
  const Family families[] = {Family::mo, Family::to};
  const SoundChannel channels[] = {SoundChannel::left, SoundChannel::right};
  for (const SoundChannel channel : channels) {
    if (options.channel != SoundChannel::automatic && options.channel != channel) continue;
    for (const Family family : families) {
      if (options.family.has_value() && *options.family != family) continue;
      if (family == Family::to && !to_possible) continue;
      lanes_[lane_count_++] = std::make_unique<Lane>(family, channel, static_cast<double>(rate));
    }
  }
  for (std::size_t i = 0; i < lane_count_; ++i) lanes_[i]->visitor = &visitor_;
  // A single candidate has no rivals, so its events go straight to the visitor from the first
  // sample.
  if (lane_count_ == 1) commit(0);
}

SoundDecoder::~SoundDecoder() = default;

void SoundDecoder::commit(std::size_t lane) {
  chosen_ = lane;
  Lane& l = *lanes_[lane];
  l.chosen = true;
  l.flush_pending();
  for (std::size_t i = 0; i < lane_count_; ++i) {
    // The other slots are null from here on; later calls must reach a lane through chosen_.
    if (i != lane) lanes_[i].reset();
  }
}

void SoundDecoder::push(const float* left, const float* right, std::size_t frames) {
  if (error_ != SoundError::none) return;
  if (chosen_.has_value()) {
    Lane& l = *lanes_[*chosen_];
    l.push(l.channel == SoundChannel::right ? right : left, frames);
    frames_ += frames;
    return;
  }
  // All candidates get the whole chunk before one is chosen. If several read a right block in it,
  // the earliest in lane order wins: left before right, MO before TO.
  for (std::size_t i = 0; i < lane_count_; ++i) {
    Lane& l = *lanes_[i];
    l.push(l.channel == SoundChannel::right ? right : left, frames);
  }
  frames_ += frames;
  for (std::size_t i = 0; i < lane_count_; ++i) {
    if (lanes_[i]->sound_block) {
      commit(i);
      return;
    }
  }
}

void SoundDecoder::finish() {
  if (error_ != SoundError::none) return;
  if (!chosen_.has_value()) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < lane_count_; ++i) {
      // Finishing may add a loss to `told`, so it comes before the comparison. Equal counts keep
      // the earlier lane.
      lanes_[i]->finish();
      if (lanes_[i]->told > lanes_[best]->told) best = i;
    }
    if (lane_count_ == 0) return;
    if (lanes_[best]->told == 0) return;
    commit(best);
    return;
  }
  lanes_[*chosen_]->finish();
}

std::optional<Family> SoundDecoder::family() const {
  // A lane chosen for being alone may have found nothing, and then no family is reported.
  if (!chosen_.has_value() || lanes_[*chosen_]->told == 0) return std::nullopt;
  return lanes_[*chosen_]->family;
}

SoundChannel SoundDecoder::channel() const {
  if (!chosen_.has_value() || lanes_[*chosen_]->told == 0) return SoundChannel::automatic;
  return lanes_[*chosen_]->channel;
}

namespace {

// `out` needs room for the leader, the payload and five more bytes: two of sync mark, kind, length
// and checksum.
std::size_t frame_as_read(const SoundBlock& block, std::uint8_t checksum, std::uint8_t* out) {
  const Framing& framing = framing_of(block.family);
  std::size_t at = 0;
  for (std::size_t i = 0; i < framing.leader_size; ++i) out[at++] = framing.leader_byte;
  out[at++] = framing.sync_mark[0];
  out[at++] = framing.sync_mark[1];
  out[at++] = block.kind;
  out[at++] = block.length;
  std::copy_n(block.payload.data(), block.size, out + at);
  at += block.size;
  out[at++] = checksum;
  return at;
}

}  // namespace

std::size_t frame_read_block(const SoundBlock& block, std::uint8_t* out) {
  // The checksum is written as it was read, so a bad block stays bad on the tape.
  return frame_as_read(block, block.checksum, out);
}

std::size_t frame_lost_block(const SoundLoss& loss, std::uint8_t* out) {
  // Without both kind and length the block's size is unknown, and 0 tells the caller that nothing
  // was written.
  if (loss.bytes_read < 2) return 0;
  SoundBlock whole = loss.block;
  whole.size =
      whole.family == Family::mo ? static_cast<std::uint8_t>(whole.length - 2) : whole.length;
  // Zeros fill the part not read, giving the payload the size its length byte announces.
  for (std::size_t i = loss.block.size; i < whole.size; ++i) whole.payload[i] = 0;
  const std::uint8_t right = block_checksum(whole.family, static_cast<BlockKind>(whole.kind),
                                            whole.payload.data(), whole.size);
  // One more than the right checksum, modulo 256, cannot equal it, so the filled-in block reads as
  // damaged: 0xFF becomes 0x00.
  return frame_as_read(whole, static_cast<std::uint8_t>(right + 1), out);
}

namespace {

// Frames each block read into the tape's bytes and counts what was read.
class TapeWriter final : public SoundVisitor {
 public:
  TapeWriter(std::vector<std::uint8_t>& out, SoundVisitor* observer, RecordingSummary& summary)
      : out_(out), observer_(observer), summary_(summary) {}

  void on_block(const SoundBlock& block) override {
    ++summary_.blocks;
    if (!block.checksum_ok) ++summary_.bad_blocks;
    put(frame_read_block(block, framed_.data()));
    if (observer_ != nullptr) observer_->on_block(block);
  }
  void on_loss(const SoundLoss& loss) override {
    ++summary_.lost_blocks;
    // A loss too short to frame appends nothing but is still counted and passed to the observer.
    put(frame_lost_block(loss, framed_.data()));
    if (observer_ != nullptr) observer_->on_loss(loss);
  }

 private:
  void put(std::size_t size) {
    out_.insert(out_.end(), framed_.begin(), framed_.begin() + static_cast<std::ptrdiff_t>(size));
  }

  std::array<std::uint8_t, kMaxBlockSize> framed_{};
  std::vector<std::uint8_t>& out_;
  SoundVisitor* observer_;
  RecordingSummary& summary_;
};

}  // namespace

struct RecordingTape::State {
  // The writer keeps references to `out` and `summary`, and the decoder one to the writer, so a
  // State must stay at one address; RecordingTape holds it by pointer.
  State(ByteSource& wav, SoundVisitor* observer) : reader(wav), writer(out, observer, summary) {}

  WavReader reader;
  RecordingSummary summary;
  // The framed blocks not yet handed out: those of one chunk of sound, or the few a
  // candidate kept before it was chosen.
  std::vector<std::uint8_t> out;
  std::size_t handed = 0;
  TapeWriter writer;
  std::unique_ptr<SoundDecoder> decoder;
  bool done = false;
  std::array<float, WavReader::kChunkFrames> left{};
  std::array<float, WavReader::kChunkFrames> right{};
};

RecordingTape::RecordingTape(ByteSource& wav, const SoundOptions& options, SoundVisitor* observer)
    : state_(std::make_unique<State>(wav, observer)) {
  State& s = *state_;
  s.out.reserve(16384);
  s.summary.wav = s.reader.open();
  s.summary.format = s.reader.format();
  if (s.summary.wav != WavError::none) {
    // Leaves the decoder null; `done` keeps read() from using it.
    s.done = true;
    return;
  }
  s.decoder = std::make_unique<SoundDecoder>(s.summary.format.rate, options, s.writer);
  s.summary.sound = s.decoder->error();
  if (s.summary.sound != SoundError::none) s.done = true;
}

RecordingTape::~RecordingTape() = default;

const RecordingSummary& RecordingTape::summary() const {
  return state_->summary;
}

bool RecordingTape::read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
  State& s = *state_;
  got = 0;
  // Reads on until there are bytes to hand out or the sound ends, since many chunks complete no
  // block. The buffer is cleared only after all of it was handed out.
  while (s.handed == s.out.size() && !s.done) {
    s.out.clear();
    s.handed = 0;
    const std::size_t frames = s.reader.read_frames(s.left.data(), s.right.data(), s.left.size());
    if (frames > 0) {
      s.decoder->push(s.left.data(), s.right.data(), frames);
      continue;
    }
    s.done = true;
    s.summary.wav = s.reader.error();
    s.summary.cut_short = s.reader.cut_short();
    s.summary.frames = s.reader.frames_read();
    // After a read error the open block is not told as cut short. Otherwise finish() may still
    // append bytes, which are handed out below even though `done` is set.
    if (s.summary.wav == WavError::none) s.decoder->finish();
    s.summary.family = s.decoder->family();
    s.summary.channel = s.decoder->channel();
  }
  const std::size_t here = s.out.size() - s.handed;
  got = here < capacity ? here : capacity;
  std::copy_n(s.out.data() + s.handed, got, buffer);
  s.handed += got;
  // True with `got` at 0 marks the end, so a caller must not pass a capacity of 0 and take the
  // answer for it.
  return s.summary.wav == WavError::none && s.summary.sound == SoundError::none;
}

RecordingSummary decode_recording(ByteSource& wav, const SoundOptions& options, ByteSink& tape,
                                  SoundVisitor* observer) {
  RecordingTape source(wav, options, observer);
  std::array<std::uint8_t, 4096> chunk{};
  bool sink_ok = true;
  for (;;) {
    std::size_t got = 0;
    if (!source.read(chunk.data(), chunk.size(), got) || got == 0) break;
    if (!tape.write(chunk.data(), got)) {
      sink_ok = false;
      break;
    }
  }
  // Taken after the loop, because read() fills in the frames, family and channel only at the end
  // of the sound; if the sink refuses earlier, they are not yet set.
  RecordingSummary summary = source.summary();
  summary.sink_ok = sink_ok;
  return summary;
}

}  // namespace morvelan::cassette
