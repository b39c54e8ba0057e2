// A recording of a tape (a WAV file) read as the tape it holds.
//
// The sound is decoded as it is read, a chunk at a time, into the bytes of a cassette image:
// each block as it was read (its bytes and checksum as they came, so that a damaged block
// stays damaged), framed as this program frames blocks. A block whose sound was lost after
// its length byte is there with its missing bytes 0x00 and a wrong checksum; one lost
// before it stands as an empty block of its kind (data when its kind was lost too) with a
// wrong checksum, so that the file it was in is never taken for whole; so does a block whose
// leader and sync mark were lost, which the sound shows only as a pause inside a file
// longer by a block than the same pauses before it (the machines write a file's blocks at a
// steady pace). Places are said as m:ss.cc in the recording, from a table of the
// blocks' offsets in the tape to their frames in the sound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "cassette/block_format.h"
#include "cassette/sound_decoder.h"
#include "driver/diagnostics.h"
#include "driver/file_streams.h"
#include "driver/options.h"
#include "driver/program_packing.h"
#include "driver/tape_input.h"

namespace morvelan::driver {

// What -m and --channel say of how a recording is read.
cassette::SoundOptions sound_options_of(const Options& options);

class RecordingInput final : public TapeInput, private cassette::SoundVisitor {
 public:
  // Reads `file` (kept open by the caller), named `name` in messages; -v says each block.
  RecordingInput(platform::InputFile& file, const std::string& name, const Options& options,
                 Diagnostics& diagnostics);
  // The same, owning the file.
  RecordingInput(std::unique_ptr<platform::InputFile> file, const std::string& name,
                 const Options& options, Diagnostics& diagnostics);
  ~RecordingInput() override;
  RecordingInput(const RecordingInput&) = delete;
  RecordingInput& operator=(const RecordingInput&) = delete;

  cassette::ByteSource& bytes() override { return marked_; }
  std::string place(std::uint64_t offset) const override;
  void report_read_fault(const std::string& name, Diagnostics& diagnostics) const override;
  const platform::InputFile& file() const override { return file_; }
  bool sound_lost_at(std::uint64_t offset) const override;

  // Told every block and loss as well, once the tape has them (nullptr: none).
  void set_observer(cassette::SoundVisitor* observer) { observer_ = observer; }
  // What the decoding found so far; whole once bytes() gave its end.
  const cassette::RecordingSummary& summary() const { return tape_.summary(); }
  // Blocks damaged or lost so far.
  std::uint64_t damaged_blocks() const { return summary().bad_blocks + summary().lost_blocks; }

 private:
  // The decoded tape with the byte that marks each loss of which nothing was written.
  class MarkedTape final : public cassette::ByteSource {
   public:
    explicit MarkedTape(RecordingInput& owner) : owner_(owner) {}
    [[nodiscard]] bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override;

   private:
    RecordingInput& owner_;
    std::array<std::uint8_t, 4096> chunk_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t raw_ = 0;    // bytes of the decoded tape handed out
    std::size_t mark_at_ = 0;  // bytes of the first mark handed out
    bool ended_ = false;
    bool ok_ = true;
  };

  // A block of the tape, or the mark of a loss, and where it stands in the sound.
  struct Entry {
    std::uint64_t begin = 0;  // in the tape as bytes() gives it
    std::uint64_t end = 0;
    std::uint64_t frame = 0;  // where its sync mark starts, or where its sound was lost
    std::uint64_t end_frame = 0;
    bool lost = false;
  };

  void on_block(const cassette::SoundBlock& block) override;
  void on_loss(const cassette::SoundLoss& loss) override;
  void add(std::uint64_t size, std::uint64_t frame, std::uint64_t end_frame, bool lost);
  void mark_loss(cassette::Family family, std::uint8_t kind, std::uint64_t frame);
  void check_gap(const cassette::SoundBlock& block);
  void say_block(const cassette::SoundBlock& block, const std::string& what);
  std::string place_of(std::uint64_t frame) const;

  std::unique_ptr<platform::InputFile> owned_;
  platform::InputFile& file_;
  std::string name_;
  Diagnostics& diagnostics_;
  bool verbose_;
  InputSource source_;
  cassette::RecordingTape tape_;
  MarkedTape marked_;
  cassette::SoundVisitor* observer_ = nullptr;
  // The table, of the last kMaxEntries blocks at most: a fault is asked about as it is read.
  static constexpr std::size_t kMaxEntries = 65536;
  std::deque<Entry> entries_;
  std::uint64_t raw_size_ = 0;     // bytes of the decoded tape so far
  std::uint64_t marked_size_ = 0;  // the same with the marks of losses
  // The empty blocks that stand for blocks lost before their length byte, each due before
  // the byte of the decoded tape at `at`.
  struct Mark {
    std::uint64_t at = 0;
    std::array<std::uint8_t, cassette::kMaxBlockSize> bytes{};
    std::size_t size = 0;
  };
  std::deque<Mark> marks_;
  bool told_family_ = false;
  // The block before, inside a file (a header or data block), for the pause after it.
  bool after_file_block_ = false;
  bool after_header_ = false;
  std::uint64_t after_frame_ = 0;
  // The shortest pause seen so far after a header or a data block (first index) before a
  // data or an end block (second), in seconds; negative: none seen yet.
  double shortest_[2][2] = {{-1, -1}, {-1, -1}};
};

// The tape a recording FILE holds, copied into `out` as the decoding gives it: every block
// as read, damaged or not, each fault said as --list says it, naming `name`. A recording
// with damaged or lost blocks is copied whole all the same, said to be the best copy there
// is: the one exception to a tape written whole or not at all. packed then, with status 1.
// `observer`, when given, is told every block and loss.
[[nodiscard]] PackOutcome copy_recording(platform::InputFile& input, const std::string& name,
                                         const Options& options, cassette::ByteSink& out,
                                         Diagnostics& diagnostics, PackCount* count = nullptr,
                                         cassette::SoundVisitor* observer = nullptr);

}  // namespace morvelan::driver
