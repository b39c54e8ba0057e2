// Throughput of the in-memory conversion core, beside memcpy of the same bytes.
//
// Each benchmark reports bytes per second of input: ImagePacker over 1 MiB of CR LF text, LF
// text and random bytes (into a sink that drops the image, or one that copies it into a fixed
// buffer as the image file's own buffering does), block_checksum and frame_block over the same
// 1 MiB cut into 254-byte payloads, and memcpy / memchr of the whole 1 MiB as the yardsticks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cassette/block_format.h"
#include "cassette/byte_stream.h"
#include "cassette/image_packer.h"
#include "cassette/listing_check.h"
#include "cassette/machine_charset.h"

namespace {

using morvelan::cassette::BlockKind;
using morvelan::cassette::ByteSink;
using morvelan::cassette::HeaderRecord;
using morvelan::cassette::ImagePacker;
using morvelan::cassette::kMaxBlockSize;
using morvelan::cassette::kMaxPayload;

constexpr std::size_t kInputSize = 1024 * 1024;

enum class Input { crlf, lf, random };

// Like the inputs of bench/run.sh: xorshift64*, fixed seed; text lines of 20 to 70
// printable ASCII characters.
class Random {
 public:
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

std::vector<std::uint8_t> make_input(Input kind) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kInputSize);
  Random random;
  if (kind == Input::random) {
    while (bytes.size() < kInputSize) bytes.push_back(static_cast<std::uint8_t>(random.next()));
    return bytes;
  }
  while (bytes.size() < kInputSize) {
    const std::uint64_t line = 20 + random.next() % 51;
    for (std::uint64_t i = 0; i < line; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(0x20 + random.next() % 95));
    }
    if (kind == Input::crlf) bytes.push_back('\r');
    bytes.push_back('\n');
  }
  bytes.resize(kInputSize);
  return bytes;
}

const std::vector<std::uint8_t>& input(Input kind) {
  static const std::vector<std::uint8_t> inputs[] = {make_input(Input::crlf), make_input(Input::lf),
                                                     make_input(Input::random)};
  return inputs[static_cast<int>(kind)];
}

// Drops what it is given.
class DiscardSink final : public ByteSink {
 public:
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(size);
    return true;
  }
};

// Copies what it is given into one fixed buffer of 64 KiB, going round when it is full.
class BufferSink final : public ByteSink {
 public:
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      if (used_ == sizeof buffer_) used_ = 0;
      const std::size_t take = std::min(size, sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
    }
    benchmark::ClobberMemory();
    return true;
  }

 private:
  std::uint8_t buffer_[64 * 1024];
  std::size_t used_ = 0;
};

const HeaderRecord kHeader = HeaderRecord::make("BENCH", "BAS");

template <class Sink>
void pack(benchmark::State& state, Input kind) {
  const std::vector<std::uint8_t>& text = input(kind);
  Sink sink;
  for (auto _ : state) {
    ImagePacker packer(sink, kHeader);
    benchmark::DoNotOptimize(packer.begin() && packer.add(text.data(), text.size()) &&
                             packer.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ImagePacker_discard(benchmark::State& state, Input kind) {
  pack<DiscardSink>(state, kind);
}
void BM_ImagePacker_buffer(benchmark::State& state, Input kind) {
  pack<BufferSink>(state, kind);
}
BENCHMARK_CAPTURE(BM_ImagePacker_discard, crlf, Input::crlf);
BENCHMARK_CAPTURE(BM_ImagePacker_discard, lf, Input::lf);
BENCHMARK_CAPTURE(BM_ImagePacker_discard, random, Input::random);
BENCHMARK_CAPTURE(BM_ImagePacker_buffer, crlf, Input::crlf);
BENCHMARK_CAPTURE(BM_ImagePacker_buffer, lf, Input::lf);
BENCHMARK_CAPTURE(BM_ImagePacker_buffer, random, Input::random);

// The passes a checked listing goes through before the packer, a 64 KiB piece at a time as
// the program feeds them: the encoder (UTF-8 to the machine's bytes) and the checker.
constexpr std::size_t kPiece = 64 * 1024;

class IgnoredNotes final : public morvelan::cassette::CharsetNotes,
                           public morvelan::cassette::ListingFindings {
 public:
  void note(const morvelan::cassette::CharsetNote& note) override {
    benchmark::DoNotOptimize(&note);
  }
  void found(const morvelan::cassette::ListingFinding& finding) override {
    benchmark::DoNotOptimize(&finding);
  }
};

void BM_MachineTextEncoder(benchmark::State& state, Input kind) {
  const std::vector<std::uint8_t>& text = input(kind);
  std::vector<std::uint8_t> out(morvelan::cassette::MachineTextEncoder::max_output(kPiece));
  IgnoredNotes notes;
  for (auto _ : state) {
    morvelan::cassette::MachineTextEncoder encoder(morvelan::cassette::Model::mo5);
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
      benchmark::DoNotOptimize(
          encoder.feed(text.data() + at, std::min(kPiece, text.size() - at), out.data(), notes));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_MachineTextEncoder, crlf, Input::crlf);

void BM_ListingChecker(benchmark::State& state, Input kind) {
  const std::vector<std::uint8_t>& text = input(kind);
  IgnoredNotes findings;
  for (auto _ : state) {
    auto checker = std::make_unique<morvelan::cassette::ListingChecker>();
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
      checker->feed(text.data() + at, std::min(kPiece, text.size() - at), findings);
    }
    checker->finish(findings);
    benchmark::DoNotOptimize(checker->count(morvelan::cassette::ListingProblem::no_line_number));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_ListingChecker, crlf, Input::crlf);
BENCHMARK_CAPTURE(BM_ListingChecker, lf, Input::lf);

// The number of whole 254-byte payloads in the input.
constexpr std::size_t kPayloads = kInputSize / kMaxPayload;

void BM_block_checksum(benchmark::State& state) {
  const std::uint8_t* const text = input(Input::crlf).data();
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kPayloads; ++i) {
      sum += morvelan::cassette::block_checksum(text + i * kMaxPayload, kMaxPayload);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloads * kMaxPayload));
}
BENCHMARK(BM_block_checksum);

void BM_frame_block(benchmark::State& state) {
  const std::uint8_t* const text = input(Input::crlf).data();
  std::vector<std::uint8_t> image(kPayloads * kMaxBlockSize);
  for (auto _ : state) {
    std::uint8_t* out = image.data();
    for (std::size_t i = 0; i < kPayloads; ++i) {
      out += morvelan::cassette::frame_block(BlockKind::data, text + i * kMaxPayload, kMaxPayload,
                                             out);
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloads * kMaxPayload));
}
BENCHMARK(BM_frame_block);

void BM_memcpy(benchmark::State& state) {
  const std::vector<std::uint8_t>& text = input(Input::crlf);
  std::vector<std::uint8_t> copy(text.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_memcpy);

// Finding every LF, the scan that ImagePacker::add makes.
void BM_memchr_lf(benchmark::State& state, Input kind) {
  const std::vector<std::uint8_t>& text = input(kind);
  for (auto _ : state) {
    std::size_t lines = 0;
    const std::uint8_t* at = text.data();
    const std::uint8_t* const end = at + text.size();
    while (const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
      at = static_cast<const std::uint8_t*>(lf) + 1;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_memchr_lf, crlf, Input::crlf);
BENCHMARK_CAPTURE(BM_memchr_lf, random, Input::random);

}  // namespace
