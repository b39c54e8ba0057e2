/*
 * Turns framed cassette blocks into a 16-bit mono WAV stream, as a square wave whose level flips
 * at the times the family's bit coding sets. The caller works out the total size with wav_size or
 * wav_size_for_text and hands it to a WavEncoder, which puts it in the header before any sound, so
 * nothing has to be patched afterwards. Blocks then go through add_block in tape order and finish
 * closes the file. Bytes become bits, bits become level runs in a shared buffer, and full buffers
 * go to the sink. The first fault sticks and stops all later output.
 */
#include "cassette/wav_encoder.h"

#include <cmath>
#include <numeric>

#include "cassette/block_format.h"

namespace morvelan::cassette {
namespace {

// Every transition's sample is computed from the time elapsed since the signal began, in a
// unit in which every duration is a whole number, so that rounding never accumulates.
//   MO: a half cell, 416.5 us, is 833 * rate / 2000000 samples (367353/20000 at 44.1 kHz).
//   TO: 1/63000 s, rate / 63000 samples (7/10 at 44.1 kHz); a bit is 70, a half period
//       7 (4500 Hz) or 5 (6300 Hz).
constexpr std::uint64_t kMoUnitsPerByte = 16;
constexpr double kMoByteSeconds = 8 * 833e-6;
constexpr std::uint64_t kToUnitsPerBit = 70;
constexpr std::uint64_t kToHalfZero = 7;
constexpr std::uint64_t kToHalfOne = 5;
// A start bit, eight data bits and two stop bits, as put_to_byte sends them.
constexpr std::uint64_t kToBitsPerByte = 11;
constexpr std::uint64_t kToBitsPerSecond = 900;

constexpr std::uint8_t kMoGapByte = 0x01;

// Beyond this, no file could hold the sound anyway; it keeps the arithmetic below in range.
constexpr std::uint64_t kMaxBlockBytes = std::uint64_t{1} << 40;

// The size functions and the encoder both go through this fallback, so an unknown rate still gives
// them matching sizes.
std::uint32_t known_rate(std::uint32_t rate) {
  return valid_sample_rate(rate) ? rate : kWavSampleRate;
}

// The family's unit of time in samples at `rate`, as a fraction in its lowest terms (which
// keeps the products below in range).
void unit_in_samples(Family family, std::uint32_t rate, std::uint64_t fraction[2]) {
  const std::uint64_t numerator = family == Family::mo ? 833u * std::uint64_t{rate} : rate;
  const std::uint64_t denominator = family == Family::mo ? 2000000u : 63000u;
  const std::uint64_t common = std::gcd(numerator, denominator);
  fraction[0] = numerator / common;
  fraction[1] = denominator / common;
}

// The sample nearest to `time` (a half up).
std::uint64_t sample_offset(const std::uint64_t fraction[2], std::uint64_t time) {
  // At 44.1 kHz on MO, time 1 gives (367353 + 10000) / 20000 = 18 and time 2 gives 37, so the two
  // half cells last 18 and 19 samples and the error never grows.
  return (time * fraction[0] + fraction[1] / 2) / fraction[1];
}

std::uint64_t units_per_byte(Family family) {
  return family == Family::mo ? kMoUnitsPerByte : kToUnitsPerBit * kToBitsPerByte;
}

// The pause after a block, in the family's unit: whole bytes on MO, whole bits on TO, never
// shorter than asked.
std::uint64_t gap_units(Family family, double seconds) {
  // Written as a negation so that a NaN also becomes the minimum.
  if (!(seconds >= kMinGapSeconds)) seconds = kMinGapSeconds;
  if (seconds > kMaxGapSeconds) seconds = kMaxGapSeconds;
  if (family == Family::mo) {
    // The 1e-9 keeps a quotient that rounding left a hair above a whole number from costing one
    // more byte. Within the limits, 0.5 s is 75.03 bytes, hence 76 bytes or 1216 units.
    const auto bytes = static_cast<std::uint64_t>(std::ceil(seconds / kMoByteSeconds - 1e-9));
    return bytes * kMoUnitsPerByte;
  }
  const auto bits = static_cast<std::uint64_t>(std::ceil(seconds * kToBitsPerSecond - 1e-9));
  return bits * kToUnitsPerBit;
}

std::uint64_t file_size_for_samples(std::uint64_t samples) {
  return kWavHeaderSize + 2 * samples;
}

// Low byte first whatever the host's byte order, as RIFF wants: 44100 (0xAC44) is stored as 44 AC
// 00 00.
void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_tag(std::uint8_t* out, const char* tag) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(tag[i]);
}

void put_u16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

bool valid_gap(double seconds) {
  return seconds >= kMinGapSeconds && seconds <= kMaxGapSeconds;
}

bool valid_sample_rate(std::uint32_t rate) {
  for (const std::uint32_t known : kWavSampleRates) {
    if (rate == known) return true;
  }
  return false;
}

std::uint64_t wav_size(Family family, double gap_seconds, std::uint64_t block_bytes,
                       std::uint64_t block_count, std::uint32_t rate) {
  // The largest value stands for a size that cannot be computed here, instead of a product that
  // wrapped round.
  if (block_bytes > kMaxBlockBytes || block_count > kMaxBlockBytes) return UINT64_MAX;
  rate = known_rate(rate);
  std::uint64_t fraction[2];
  unit_in_samples(family, rate, fraction);
  // The whole signal is rounded once, from its total time, just as the encoder rounds each
  // absolute time. Rounding block by block could miss the encoder's count by some samples.
  const std::uint64_t signal =
      block_bytes * units_per_byte(family) + block_count * gap_units(family, gap_seconds);
  // One second of silence before the signal and one after.
  return file_size_for_samples(2 * std::uint64_t{rate} + sample_offset(fraction, signal));
}

std::uint64_t wav_size_for_text(Family family, double gap_seconds, std::uint64_t content_size,
                                std::uint32_t rate) {
  const std::uint64_t payload = framing_of(family).data_payload;
  // Data blocks rounded up, plus the header and end blocks: with a payload of 254, a content of
  // 255 bytes makes 2 + 2 = 4 blocks, and an empty one makes 2.
  const std::uint64_t blocks = (content_size + payload - 1) / payload + 2;
  return wav_size(family, gap_seconds, image_size(content_size, family), blocks, rate);
}

WavEncoder::WavEncoder(ByteSink& sink, Family family, double gap_seconds, std::uint64_t total_size,
                       std::uint32_t rate)
    : sink_(sink),
      family_(family),
      gap_units_(gap_units(family, gap_seconds)),
      total_size_(total_size),
      rate_(known_rate(rate)) {
  unit_in_samples(family, rate_, units_to_samples_);
}

// Signal time 0 falls right after the opening second of silence, hence the added rate_.
std::uint64_t WavEncoder::sample_at(std::uint64_t time) const {
  return rate_ + sample_offset(units_to_samples_, time);
}

WavFault WavEncoder::start() {
  // Set before the checks, so that add_block and finish do not start again after a refused size.
  started_ = true;
  if (total_size_ > kMaxWavSize) return fault_ = WavFault::too_large;
  // The least possible file is the header and two seconds of silence, and samples of two bytes
  // keep the size even.
  if (total_size_ < file_size_for_samples(2 * std::uint64_t{rate_}) || total_size_ % 2 != 0) {
    return fault_ = WavFault::size_mismatch;
  }
  std::uint8_t* h = buffer_.data();
  put_tag(h, "RIFF");
  // RIFF sizes leave out the tag and the size field themselves, hence the 8.
  put_u32(h + 4, static_cast<std::uint32_t>(total_size_ - 8));
  put_tag(h + 8, "WAVE");
  put_tag(h + 12, "fmt ");
  put_u32(h + 16, 16);  // size of the format chunk
  put_u16(h + 20, 1);   // PCM
  put_u16(h + 22, 1);   // mono
  put_u32(h + 24, rate_);
  put_u32(h + 28, rate_ * 2);  // bytes a second
  put_u16(h + 32, 2);          // bytes a sample
  put_u16(h + 34, 16);         // bits a sample
  put_tag(h + 36, "data");
  put_u32(h + 40, static_cast<std::uint32_t>(total_size_ - kWavHeaderSize));
  used_ = kWavHeaderSize;
  written_ = kWavHeaderSize;
  put_silence(rate_);  // a second
  return fault_;
}

bool WavEncoder::flush() {
  if (used_ != 0 && fault_ == WavFault::none && !sink_.write(buffer_.data(), used_)) {
    fault_ = WavFault::sink_failed;
  }
  // The buffer is emptied even after a fault: what it held is dropped.
  used_ = 0;
  return fault_ == WavFault::none;
}

// The end is an absolute sample number, so a run starts wherever the last one stopped; an end
// already reached writes nothing.
void WavEncoder::put_level_until(std::uint64_t sample_end, std::int16_t level) {
  const auto bits = static_cast<std::uint16_t>(level);
  const auto low = static_cast<std::uint8_t>(bits);
  const auto high = static_cast<std::uint8_t>(bits >> 8);
  while (samples_ < sample_end && fault_ == WavFault::none) {
    std::uint64_t count = sample_end - samples_;
    const std::size_t room = (buffer_.size() - used_) / 2;
    if (count > room) count = room;
    std::uint8_t* out = buffer_.data() + used_;
    for (std::uint64_t i = 0; i < count; ++i) {
      out[2 * i] = low;
      out[2 * i + 1] = high;
    }
    used_ += static_cast<std::size_t>(2 * count);
    written_ += 2 * count;
    samples_ += count;
    // Flushing as soon as no whole sample fits leaves room for at least one on the next pass; with
    // a room of zero the loop would never advance.
    if (used_ + 2 > buffer_.size()) flush();
  }
}

void WavEncoder::put_silence(std::uint64_t samples) {
  put_level_until(samples_ + samples, 0);
}

// High bit first. A one flips the level in the middle and at the end of its cell, a zero only at
// the end. The level carries over from byte to byte, so the gap bytes continue the same wave.
void WavEncoder::put_mo_byte(std::uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    if ((byte >> bit) & 1) {
      put_level_until(sample_at(time_ + 1), level_);
      level_ = static_cast<std::int16_t>(-level_);
      put_level_until(sample_at(time_ + 2), level_);
    } else {
      put_level_until(sample_at(time_ + 2), level_);
    }
    level_ = static_cast<std::int16_t>(-level_);
    time_ += 2;
  }
}

// A zero is 70 / 7 = 10 half periods and a one 70 / 5 = 14. Both are even, so each bit ends on the
// level it began with.
void WavEncoder::put_to_bit(bool one) {
  const std::uint64_t half = one ? kToHalfOne : kToHalfZero;
  for (std::uint64_t i = 0; i < kToUnitsPerBit / half; ++i) {
    time_ += half;
    put_level_until(sample_at(time_), level_);
    level_ = static_cast<std::int16_t>(-level_);
  }
}

// Low bit first: 0x41 goes out as 0, then 1 0 0 0 0 0 1 0, then 1 1.
void WavEncoder::put_to_byte(std::uint8_t byte) {
  put_to_bit(false);
  for (int bit = 0; bit < 8; ++bit) put_to_bit(((byte >> bit) & 1) != 0);
  put_to_bit(true);
  put_to_bit(true);
}

WavFault WavEncoder::add_block(const std::uint8_t* block, std::size_t size) {
  if (!started_) start();
  if (fault_ != WavFault::none) return fault_;
  if (size > kMaxBlockBytes) return fault_ = WavFault::size_mismatch;
  const std::uint64_t end_time = time_ + size * units_per_byte(family_) + gap_units_;
  // Checks that the block, its gap and the closing second still fit before any of the block is
  // written, so a refused block leaves no part of itself in the output.
  if (file_size_for_samples(sample_at(end_time) + rate_) > total_size_) {
    return fault_ = WavFault::size_mismatch;
  }
  if (family_ == Family::mo) {
    for (std::size_t i = 0; i < size; ++i) put_mo_byte(block[i]);
    for (std::uint64_t i = 0; i < gap_units_ / kMoUnitsPerByte; ++i) put_mo_byte(kMoGapByte);
  } else {
    for (std::size_t i = 0; i < size; ++i) put_to_byte(block[i]);
    for (std::uint64_t i = 0; i < gap_units_ / kToUnitsPerBit; ++i) put_to_bit(true);
  }
  return fault_;
}

WavFault WavEncoder::finish() {
  if (!started_) start();
  if (fault_ != WavFault::none) return fault_;
  put_silence(rate_);  // a second
  if (!flush()) return fault_;
  // add_block stops an excess; this catches the opposite, fewer blocks than the announced size
  // allowed for, when the header already sent would be wrong.
  if (written_ != total_size_) fault_ = WavFault::size_mismatch;
  return fault_;
}

}  // namespace morvelan::cassette
