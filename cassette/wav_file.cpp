/*
 * Turns a stream of WAV bytes into left and right float samples through one fixed buffer, refilled
 * as it empties. open has to run first: it walks the chunks, checks the format and stops at the
 * first data byte, after which read_frames converts a run of frames per call until it returns 0.
 * begin_ and end_ mark the unread bytes of the buffer for all the methods, and fill alone reads
 * the source. An error is kept in error_ and ends the reading.
 */
#include "cassette/wav_file.h"

#include <cstring>

namespace morvelan::cassette {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// Each byte is widened before its shift: left alone it would become an int, where 0x80 shifted by
// 24 does not fit.
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool tag_is(const std::uint8_t* p, const char* tag) {
  return std::memcmp(p, tag, 4) == 0;
}

// One sample at `p` as -1 to 1.
float sample_at(const std::uint8_t* p, std::uint16_t bits, WavSampleKind kind) {
  switch (bits) {
    case 8:
      return (static_cast<float>(p[0]) - 128.0F) * (1.0F / 128.0F);
    case 16:
      return static_cast<float>(static_cast<std::int16_t>(u16(p))) * (1.0F / 32768.0F);
    case 24: {
      // The three bytes go to the top of the word so that their sign bit lands in bit 31. Bytes FF
      // FF FF, which mean -1, become 0xFFFFFF00, or -256, and -256 / 2^31 is -1 / 2^23.
      const std::uint32_t v =
          std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 24;
      return static_cast<float>(static_cast<std::int32_t>(v)) * (1.0F / 2147483648.0F);
    }
    default:
      break;
  }
  const std::uint32_t v = u32(p);
  if (kind == WavSampleKind::pcm) {
    return static_cast<float>(static_cast<std::int32_t>(v)) * (1.0F / 2147483648.0F);
  }
  float f = 0;
  std::memcpy(&f, &v, sizeof f);
  // NaN and infinities, as any sample out of range, stand at the nearest full scale.
  if (!(f >= -1.0F)) return f > 0 ? 1.0F : -1.0F;
  return f > 1.0F ? 1.0F : f;
}

}  // namespace

const char* wav_error_name(WavError error) {
  switch (error) {
    case WavError::none:
      return "a readable WAV file";
    case WavError::read_failed:
      return "a file that could not be read";
    case WavError::not_riff:
      return "not a WAV file (no RIFF WAVE header)";
    case WavError::header_cut_short:
      return "a WAV file whose header is cut short";
    case WavError::no_format:
      return "a WAV file with its sound before its format";
    case WavError::format_cut_short:
      return "a WAV file whose format chunk is cut short";
    case WavError::unsupported_format:
      return "a WAV file of a kind of samples other than PCM or float";
    case WavError::unsupported_bits:
      return "a WAV file of a sample size other than 8, 16, 24 or 32 bits";
    case WavError::no_channels:
      return "a WAV file of 0 channels";
    case WavError::too_many_channels:
      return "a WAV file of more than two channels";
    case WavError::zero_rate:
      return "a WAV file of a sample rate of 0";
    case WavError::rate_out_of_range:
      return "a WAV file of a sample rate outside 11,025 to 192,000 Hz";
    case WavError::odd_sizes:
      return "a WAV file whose frame size does not match its channels and sample size";
    case WavError::no_data:
      return "a WAV file with no sound (no data chunk)";
  }
  return "a WAV file";
}

// Makes `need` bytes available from begin_, reading more as needed; false when the source
// ends first (ended_) or fails (error_).
bool WavReader::fill(std::size_t need) {
  // `need` must not exceed the buffer; then, with the unread bytes moved to the front, each read
  // has room for at least one byte. The largest request, 4096 frames of two 32-bit samples, is
  // 32,768 bytes, exactly the buffer's size.
  while (end_ - begin_ < need) {
    if (ended_ || error_ != WavError::none) return false;
    if (begin_ != 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    std::size_t got = 0;
    if (!source_.read(buffer_.data() + end_, buffer_.size() - end_, got)) {
      error_ = WavError::read_failed;
      return false;
    }
    // A read that succeeds with no bytes is the end. The next turn of the loop returns false and
    // leaves the bytes that fell short in the buffer, where open and read_frames look at them.
    if (got == 0) ended_ = true;
    end_ += got;
  }
  return true;
}

bool WavReader::skip(std::uint64_t count) {
  while (count > 0) {
    if (begin_ == end_ && !fill(1)) return false;
    const std::size_t here = end_ - begin_;
    const std::size_t step = count < here ? static_cast<std::size_t>(count) : here;
    begin_ += step;
    count -= step;
  }
  return true;
}

WavError WavReader::parse_format(std::uint32_t size) {
  // Nothing is consumed here: begin_ stays at the chunk's body, and open skips the whole of it
  // afterwards, extra bytes included.
  if (size < 16 || !fill(size < 40 ? size : 40)) {
    return error_ != WavError::none ? error_ : WavError::format_cut_short;
  }
  const std::uint8_t* f = buffer_.data() + begin_;
  std::uint16_t tag = u16(f);
  format_.channels = u16(f + 2);
  format_.rate = u32(f + 4);
  format_.frame_bytes = u16(f + 12);
  format_.bits = u16(f + 14);
  if (tag == kTagExtensible) {
    // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes are
    // the plain format tag.
    if (size < 40) return WavError::format_cut_short;
    format_.extensible = true;
    tag = u16(f + 24);
  }
  if (tag == kTagPcm) {
    format_.kind = WavSampleKind::pcm;
    if (format_.bits != 8 && format_.bits != 16 && format_.bits != 24 && format_.bits != 32) {
      return WavError::unsupported_bits;
    }
  } else if (tag == kTagFloat) {
    format_.kind = WavSampleKind::ieee_float;
    if (format_.bits != 32) return WavError::unsupported_bits;
  } else {
    return WavError::unsupported_format;
  }
  if (format_.channels == 0) return WavError::no_channels;
  if (format_.channels > 2) return WavError::too_many_channels;
  if (format_.rate == 0) return WavError::zero_rate;
  if (format_.rate < kWavMinRate || format_.rate > kWavMaxRate) {
    return WavError::rate_out_of_range;
  }
  // Stereo at 24 bits must have frames of 2 * 3 = 6 bytes. read_frames relies on this when it
  // looks for the second channel bits / 8 bytes after the first.
  if (format_.frame_bytes != format_.channels * (format_.bits / 8)) return WavError::odd_sizes;
  return WavError::none;
}

WavError WavReader::open() {
  if (!fill(12)) return error_ != WavError::none ? error_ : WavError::not_riff;
  const std::uint8_t* h = buffer_.data() + begin_;
  if (!tag_is(h, "RIFF") || !tag_is(h + 8, "WAVE")) return error_ = WavError::not_riff;
  begin_ += 12;
  // The offset in the file is counted apart from begin_, which goes back to 0 when fill moves the
  // bytes. With a 16-byte format chunk and no others, data_offset is 12 + 8 + 16 + 8 = 44.
  std::uint64_t at = 12;
  bool have_format = false;
  for (;;) {
    if (!fill(8)) {
      if (error_ != WavError::none) return error_;
      // An end exactly between two chunks, with the format known, means that only the sound is
      // missing; stray bytes or no format mean a broken header.
      return error_ =
                 end_ == begin_ && have_format ? WavError::no_data : WavError::header_cut_short;
    }
    const std::uint8_t* c = buffer_.data() + begin_;
    const std::uint32_t size = u32(c + 4);
    const bool is_format = tag_is(c, "fmt ");
    const bool is_data = tag_is(c, "data");
    // The size and both tags are taken out before this point, because parse_format and skip may
    // refill the buffer and move what `c` points to.
    begin_ += 8;
    at += 8;
    if (is_data) {
      if (!have_format) return error_ = WavError::no_format;
      format_.data_offset = at;
      format_.data_size = size == 0xFFFFFFFFu ? 0 : size;
      bounded_ = format_.data_size != 0;
      remaining_ = format_.data_size;
      return WavError::none;
    }
    if (is_format) {
      if (have_format) return error_ = WavError::odd_sizes;
      const WavError fault = parse_format(size);
      if (fault != WavError::none) return error_ = fault;
      have_format = true;
    }
    // A chunk is padded to an even size.
    const std::uint64_t body = std::uint64_t{size} + (size & 1);
    // `body` has 64 bits because 0xFFFFFFFF plus its pad byte would wrap to 0 in 32.
    if (!skip(body)) {
      if (error_ != WavError::none) return error_;
      return error_ = is_format ? WavError::format_cut_short : WavError::header_cut_short;
    }
    at += body;
  }
}

std::size_t WavReader::read_frames(float* left, float* right, std::size_t capacity) {
  if (error_ != WavError::none || format_.frame_bytes == 0) return 0;
  if (capacity > kChunkFrames) capacity = kChunkFrames;
  const std::size_t frame = format_.frame_bytes;
  // Only whole frames count: with 7 bytes left and frames of 4, this call gives at most one frame
  // and the next returns 0 without setting cut_short_.
  if (bounded_) {
    const std::uint64_t whole = remaining_ / frame;
    if (whole < capacity) capacity = static_cast<std::size_t>(whole);
  }
  if (capacity == 0) return 0;
  // One read more when the buffer holds less than asked, then whatever it holds.
  if (end_ - begin_ < capacity * frame && !ended_) {
    const std::size_t have = end_ - begin_;
    // Asking for one byte more than is held forces a read without waiting for the full request. A
    // call may thus return fewer frames than asked while more follow. The results of fill can be
    // ignored, as error_ and `count` tell the outcome below.
    fill(have + 1);
    if (end_ - begin_ < frame) fill(frame);
  }
  if (error_ != WavError::none) return 0;
  std::size_t count = (end_ - begin_) / frame;
  if (count == 0) {
    // The file ends before its data chunk does, or inside a frame.
    if (bounded_ || end_ != begin_) cut_short_ = true;
    return 0;
  }
  if (count > capacity) count = capacity;
  const std::uint8_t* p = buffer_.data() + begin_;
  const std::uint16_t bits = format_.bits;
  const WavSampleKind kind = format_.kind;
  const std::size_t step = bits / 8;
  if (format_.channels == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      const float s = sample_at(p + i * frame, bits, kind);
      left[i] = s;
      right[i] = s;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      left[i] = sample_at(p + i * frame, bits, kind);
      right[i] = sample_at(p + i * frame + step, bits, kind);
    }
  }
  begin_ += count * frame;
  if (bounded_) remaining_ -= count * frame;
  frames_ += count;
  return count;
}

}  // namespace morvelan::cassette
