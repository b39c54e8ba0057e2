#include "cassette/text_conversion.h"

#include <cstring>
#include <memory>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "cassette/locations.h"
#include "platform/console.h"
#include "platform/file_names.h"

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfText = 0x1A;
constexpr std::size_t kReadSize = 64 * 1024;

[[noreturn]] void stop_not_found() {
  platform::require(platform::write_text("Fichier non trouv\x82\r\n"), location::kReportNotFound);
  throw platform::FileNotFoundStop();
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MORVELAN_PACKED_LINE_ENDS 1

// For each pattern of eight bytes to keep (bit i set: keep byte i), the shuffle that moves
// the kept bytes to the front, and how many there are.
struct PackTable {
  std::uint8_t shuffle[256][8];
  std::uint8_t count[256];
};

constexpr PackTable make_pack_table() {
  PackTable table{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    unsigned kept = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((keep >> i) & 1u) table.shuffle[keep][kept++] = static_cast<std::uint8_t>(i);
    }
    table.count[keep] = static_cast<std::uint8_t>(kept);
  }
  return table;
}

constexpr PackTable kPackTable = make_pack_table();

// Sixteen bytes at a time and without a branch on the text: the LFs that follow a CR are
// packed out with a byte shuffle, the others replaced by CR. The byte before `from` must
// be in the text; `from` stops fewer than sixteen bytes before the end. Stores reach at most
// eight bytes past what they write.
__attribute__((target("ssse3"))) void pack_line_ends(const std::uint8_t*& from,
                                                     const std::uint8_t* end, std::uint8_t*& out) {
  const std::uint8_t* at = from;
  std::uint8_t* to = out;
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i high_half = _mm_set1_epi8(8);
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i is_lf = _mm_cmpeq_epi8(bytes, lf);
    const __m128i after_cr = _mm_cmpeq_epi8(before, cr);
    const __m128i lone_lf = _mm_andnot_si128(after_cr, is_lf);
    const __m128i converted =
        _mm_or_si128(_mm_andnot_si128(lone_lf, bytes), _mm_and_si128(lone_lf, cr));
    const unsigned keep =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(is_lf, after_cr))) & 0xFFFFu;
    const unsigned low = keep & 0xFFu;
    const unsigned high = keep >> 8;
    const __m128i shuffle = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffle[low])),
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffle[high])),
                     high_half));
    const __m128i packed = _mm_shuffle_epi8(converted, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
    to += kPackTable.count[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_unpackhi_epi64(packed, packed));
    to += kPackTable.count[high];
    at += 16;
  }
  from = at;
  out = to;
}

// Stores the bytes of `bytes` that `keep` marks, in order, and returns the end of them.
__attribute__((target("avx2,popcnt"))) inline std::uint8_t* pack_sixteen(__m128i bytes,
                                                                         unsigned keep,
                                                                         std::uint8_t* to) {
  const unsigned low = keep & 0xFFu;
  const unsigned high = keep >> 8;
  const __m128i shuffle = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffle[low])),
      _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffle[high])),
                   _mm_set1_epi8(8)));
  const __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  to += __builtin_popcount(low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_unpackhi_epi64(packed, packed));
  return to + __builtin_popcount(high);
}

// The same thirty-two bytes at a time, where the processor has AVX2.
__attribute__((target("avx2,popcnt"))) void pack_line_ends_wide(const std::uint8_t*& from,
                                                                const std::uint8_t* end,
                                                                std::uint8_t*& out) {
  const std::uint8_t* at = from;
  std::uint8_t* to = out;
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  while (end - at >= 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i is_lf = _mm256_cmpeq_epi8(bytes, lf);
    const __m256i after_cr = _mm256_cmpeq_epi8(before, cr);
    const __m256i converted = _mm256_blendv_epi8(bytes, cr, _mm256_andnot_si256(after_cr, is_lf));
    const unsigned keep =
        ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(is_lf, after_cr)));
    to = pack_sixteen(_mm256_castsi256_si128(converted), keep & 0xFFFFu, to);
    to = pack_sixteen(_mm256_extracti128_si256(converted, 1), keep >> 16, to);
    at += 32;
  }
  from = at;
  out = to;
}

#endif

}  // namespace

LineEndKernel best_line_end_kernel() {
#if defined(MORVELAN_PACKED_LINE_ENDS)
  static const LineEndKernel best =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? LineEndKernel::avx2
      : __builtin_cpu_supports("ssse3")                                  ? LineEndKernel::ssse3
                                                                         : LineEndKernel::bytes;
  return best;
#else
  return LineEndKernel::bytes;
#endif
}

std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last) {
  return convert_line_ends(text, size, out, last, best_line_end_kernel());
}

std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last, LineEndKernel kernel) {
  const std::uint8_t* at = text;
  const std::uint8_t* const end = text + size;
  std::uint8_t* to = out;
  int before = last;
  const auto convert_one = [&to, &before](std::uint8_t byte) {
    if (byte != kLf) {
      *to++ = byte;
    } else if (before != kCr) {
      *to++ = kCr;
    }
    before = byte;
  };
#if defined(MORVELAN_PACKED_LINE_ENDS)
  if (size > 16 && kernel != LineEndKernel::bytes) {
    // The first byte by itself, so that the byte before each window is in the text.
    convert_one(*at++);
    if (kernel == LineEndKernel::avx2) pack_line_ends_wide(at, end, to);
    pack_line_ends(at, end, to);
    before = at[-1];
  }
#else
  (void)kernel;
#endif
  while (at < end) convert_one(*at++);
  if (size != 0) last = end[-1];
  return static_cast<std::size_t>(to - out);
}

ImagePacker::ImagePacker(platform::ByteSink& output, const HeaderRecord& header)
    : output_(output), content_(new std::uint8_t[kContentCapacity + kLineEndSlack]) {
  write_block(output_, BlockKind::header, header.bytes.data(), header.bytes.size());
}

void ImagePacker::add(const std::uint8_t* text, std::size_t size) {
  while (size > 0) {
    // Each byte of text gives at most one byte of content.
    const std::size_t room = kContentCapacity - filled_;
    const std::size_t take = size < room ? size : room;
    filled_ += convert_line_ends(text, take, content_.get() + filled_, last_);
    text += take;
    size -= take;
    if (filled_ >= kMaxPayload) write_full_blocks();
  }
}

void ImagePacker::write_full_blocks() {
  const std::size_t blocks = filled_ / kMaxPayload;
  std::uint8_t* place = nullptr;
  platform::require(output_.reserve(blocks * kMaxBlockSize, place),
                    location::write_block(BlockKind::data));
  const std::uint8_t* payload = content_.get();
  std::uint8_t* to = place;
  for (std::size_t i = 0; i < blocks; ++i) {
    to += frame_block(BlockKind::data, payload, kMaxPayload, to);
    payload += kMaxPayload;
  }
  platform::require(output_.advance(static_cast<std::size_t>(to - place)),
                    location::write_block(BlockKind::data));
  filled_ -= blocks * kMaxPayload;
  std::memmove(content_.get(), payload, filled_);
}

void ImagePacker::finish() {
  if (last_ != -1 && last_ != kCr && last_ != kLf && last_ != kEndOfText) {
    content_[filled_++] = kCr;
    if (filled_ == kMaxPayload) write_full_blocks();
  }
  if (filled_ != 0) write_block(output_, BlockKind::data, content_.get(), filled_);
  filled_ = 0;
  write_block(output_, BlockKind::end, nullptr, 0);
}

void convert_text_file(const std::string& listed_name) {
  const std::size_t dot = listed_name.find('.');
  if (dot == std::string::npos || dot + 1 == listed_name.size()) return;
  const std::string base_name = listed_name.substr(0, dot);
  const std::string extension = listed_name.substr(dot + 1);
  platform::require(platform::check_file_name(listed_name), location::kCheckName);

  // The existence test: a missing or empty input stops the run. It creates nothing and
  // deletes nothing.
  platform::InputFile input;
  const platform::Fault opened = input.open_for_reading(listed_name);
  if (opened == platform::Fault::file_not_found) stop_not_found();
  platform::require(opened, location::kOpenInput);
  std::uint64_t size = 0;
  platform::require(input.length(size), location::kInputLength);
  if (size == 0) stop_not_found();

  platform::ImageFile image;
  platform::require(image.create(base_name + ".k7", input), location::kCreateImage);
  ImagePacker packer(image, HeaderRecord::make(base_name, extension));
  // The input is read up to the length it had when it was opened: one read fewer for a
  // small file than reading until a read finds nothing.
  const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kReadSize]);
  for (std::uint64_t left = size; left > 0;) {
    std::size_t got = 0;
    platform::require(input.read(chunk.get(), kReadSize, got), location::kReadInput);
    if (got == 0) break;
    packer.add(chunk.get(), got);
    left -= got < left ? got : left;
  }
  packer.finish();
  input.close();
  platform::require(image.commit(), location::kCompleteImage);
}

}  // namespace morvelan::cassette
