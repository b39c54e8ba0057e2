// Reading cassette sound: the samples of a recording to level changes, to bits, to bytes,
// to blocks, for either family, as a real tape deck plays them back.
//
// Each channel is filtered first (a band-pass that takes away DC, mains hum and hiss out of
// the family's band), then its zero crossings are found with a hysteresis that follows the
// signal's level, so that neither the level nor a DC offset nor the polarity matters. The
// times between crossings are read against a bit period that follows the tape's speed:
//
//   MO: a crossing at the end of every cell of 833 us and one in its middle for a 1; a half
//       cell or a whole one between crossings, the cell's length tracked as it is read.
//   TO: the length of four half periods around each crossing tells the 6300 Hz tone of a 1
//       from the 4500 Hz tone of a 0; each byte, a 0 start bit, eight bits least significant
//       first and a 1 stop bit (the second stop bit is not needed), is read as a serial
//       line from its start bit, each bit by the majority of what the middle of its 1/900 s
//       says, the bit length tracked from one start bit to the next.
//
// A block is found by its leader and sync mark and read to its checksum. A block is given
// as it was read, its checksum checked but kept; a block whose sound is lost before its end
// is reported as lost, with what was read of it, and the reading goes on at the next
// block's leader.
//
// The family and, in stereo, the channel are found from the sound unless forced: every
// candidate (MO and TO, left and right) reads until one of them reads a block with a sound
// checksum, which is then the one followed; what it read before is given first. Memory is
// fixed: a block's payload is at most 255 bytes, and each candidate keeps a few blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cassette/byte_stream.h"
#include "cassette/machine.h"
#include "cassette/wav_file.h"

namespace morvelan::cassette {

// Below this rate a recording cannot hold TO's tone of 6300 Hz.
constexpr std::uint32_t kMinToRate = 12600;

enum class SoundChannel { automatic, left, right };

struct SoundOptions {
  std::optional<Family> family;                    // none: found from the sound
  SoundChannel channel = SoundChannel::automatic;  // the same in mono
};

// A block as it was read.
struct SoundBlock {
  Family family = Family::mo;
  std::uint8_t kind = 0;
  std::uint8_t length = 0;    // the length byte as read
  std::size_t size = 0;       // payload bytes (read so far, for a lost block)
  std::uint8_t checksum = 0;  // as read
  bool checksum_ok = false;
  std::uint64_t start = 0;  // frame of the recording where its sync mark starts
  std::uint64_t end = 0;    // frame where its checksum ends (a lost block: where it was lost)
  double speed = 1.0;       // the tape's speed over the block: 1.05 is 5 % fast
  SoundChannel channel = SoundChannel::left;  // the channel it was read from
  std::array<std::uint8_t, 255> payload{};
};

enum class SoundLossKind {
  lost,       // the sound stopped making bits inside a block
  cut_short,  // the recording ends inside a block
};

// A block whose sound was lost before its checksum.
struct SoundLoss {
  SoundLossKind kind = SoundLossKind::lost;
  // The bytes after the sync mark that were read: 0 (none), 1 (the kind), 2 (and the
  // length byte), then payload bytes; `block` holds them, block.end is the frame of the loss.
  std::size_t bytes_read = 0;
  SoundBlock block;
};

class SoundVisitor {
 public:
  virtual ~SoundVisitor() = default;
  virtual void on_block(const SoundBlock& block) = 0;
  virtual void on_loss(const SoundLoss& loss) = 0;
};

enum class SoundError {
  none,
  rate_too_low_for_to,  // TO forced at a rate under kMinToRate
};

const char* sound_error_name(SoundError error);

// Seconds from the start of the recording to frame `frame`.
constexpr double sound_seconds(std::uint64_t frame, std::uint32_t rate) {
  return rate == 0 ? 0.0 : static_cast<double>(frame) / rate;
}
// A place in a recording as m:ss.cc ("1:42.37"), hundredths cut, not rounded.
std::string sound_place(double seconds);

class SoundDecoder {
 public:
  SoundDecoder(std::uint32_t rate, const SoundOptions& options, SoundVisitor& visitor);
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Refuses what cannot be read at all (nothing is then decoded).
  SoundError error() const { return error_; }

  // The next `frames` frames: the left (or only) channel and the right one (the left again
  // in mono). Blocks and losses are told as they are read.
  void push(const float* left, const float* right, std::size_t frames);
  // The end of the recording: a block still being read is reported cut short and, when no
  // candidate read a sound block, the one that read the most tells what it read.
  void finish();

  // The family and channel followed, once found.
  std::optional<Family> family() const;
  SoundChannel channel() const;

  struct Lane;

 private:
  void commit(std::size_t lane);

  SoundVisitor& visitor_;
  SoundError error_ = SoundError::none;
  std::array<std::unique_ptr<Lane>, 4> lanes_;
  std::size_t lane_count_ = 0;
  std::optional<std::size_t> chosen_;
  std::uint64_t frames_ = 0;
};

// What decode_recording found.
struct RecordingSummary {
  WavError wav = WavError::none;  // the file could not be read as a WAV (or its read failed)
  SoundError sound = SoundError::none;
  bool sink_ok = true;     // false: the sink refused bytes and writing stopped
  bool cut_short = false;  // the file is shorter than its data chunk says
  WavFormat format;
  std::optional<Family> family;  // none: no block was found
  SoundChannel channel = SoundChannel::automatic;
  std::uint64_t frames = 0;       // frames read
  std::uint64_t blocks = 0;       // blocks read whole
  std::uint64_t bad_blocks = 0;   // of them, with a checksum that is not their bytes'
  std::uint64_t lost_blocks = 0;  // blocks lost before their end
};

// The tape a recording holds, as the bytes of a cassette image, decoded as they are read:
// hand it to read_tape, or copy it into a file. The bytes are those decode_recording
// writes. A read fails when the WAV file cannot be read (summary().wav and .sound say why);
// the bytes before it are what was decoded up to there. Memory is a chunk of sound and the
// few blocks it gives.
class RecordingTape final : public ByteSource {
 public:
  RecordingTape(ByteSource& wav, const SoundOptions& options, SoundVisitor* observer = nullptr);
  ~RecordingTape() override;
  RecordingTape(const RecordingTape&) = delete;
  RecordingTape& operator=(const RecordingTape&) = delete;

  [[nodiscard]] bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override;
  // What was found so far; whole once a read gave 0 bytes or failed.
  const RecordingSummary& summary() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A block read from a recording framed as this library frames blocks (the family's whole
// leader and sync mark, then its kind, length byte, payload and checksum as read) into
// `out`, of kMaxBlockSize bytes at least; gives its size.
std::size_t frame_read_block(const SoundBlock& block, std::uint8_t* out);
// A lost block the same way, its missing bytes 0x00 and a checksum one off its bytes', so
// that the tape shows it damaged at its place; 0 for one lost before its length byte, of
// which nothing is written.
std::size_t frame_lost_block(const SoundLoss& loss, std::uint8_t* out);

// Reads the WAV file from `wav` and writes the tape it records into `tape`: each block as
// read (its length byte, payload and checksum as read), framed as this library frames
// blocks (the family's whole leader and sync mark). A lost block whose length byte was read
// is written with its missing bytes as 0x00 and a checksum one off its bytes', so that the
// tape shows it damaged at its place; one lost earlier leaves nothing. `observer`, when
// given, is told every block and loss as well.
RecordingSummary decode_recording(ByteSource& wav, const SoundOptions& options, ByteSink& tape,
                                  SoundVisitor* observer = nullptr);

}  // namespace morvelan::cassette
