#include "driver/input_kind.h"

#include <cstring>

#include "cassette/block_format.h"
#include "cassette/machine_code.h"
#include "platform/files.h"

namespace morvelan::driver {

namespace {

bool ends_with_folded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// A sync mark of either family at `at`, followed by a block kind.
bool block_starts(const std::uint8_t* head, std::size_t size, std::size_t at) {
  if (at + 3 > size) return false;
  for (const cassette::Framing* framing : {&cassette::kMoFraming, &cassette::kToFraming}) {
    if (head[at] != framing->sync_mark[0] || head[at + 1] != framing->sync_mark[1]) continue;
    const std::uint8_t kind = head[at + 2];
    if (kind == static_cast<std::uint8_t>(cassette::BlockKind::header) ||
        kind == static_cast<std::uint8_t>(cassette::BlockKind::data) ||
        kind == static_cast<std::uint8_t>(cassette::BlockKind::end))
      return true;
  }
  return false;
}

}  // namespace

bool looks_like_recording(const std::uint8_t* head, std::size_t size) {
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

bool looks_like_tape(const std::uint8_t* head, std::size_t size) {
  // Leaders of either family, then the first block. The TO sync mark starts with 0x01, the
  // MO leader byte: after a run of 0x01, its last byte may be the mark's first.
  std::size_t at = 0;
  while (at < size && (head[at] == cassette::kMoFraming.leader_byte ||
                       head[at] == cassette::kToFraming.leader_byte)) {
    if (block_starts(head, size, at)) return true;
    ++at;
  }
  return block_starts(head, size, at);
}

bool has_disk_extension(std::string_view name) {
  return ends_with_folded(name, ".fd");
}

InputKind input_kind(platform::InputFile& file, const std::string& name) {
  std::uint8_t buffer[4096];
  std::size_t got = 0;
  InputKind kind = has_disk_extension(name) ? InputKind::disk : InputKind::listing;
  if (file.read(buffer, sizeof buffer, got) == platform::Fault::none) {
    const std::size_t head = got < kKindHeadSize ? got : kKindHeadSize;
    if (looks_like_recording(buffer, head)) {
      kind = InputKind::recording;
    } else if (looks_like_tape(buffer, head)) {
      kind = InputKind::tape;
    } else if (got > 0 && buffer[0] == 0x00) {
      // The chunked form starts with the 0x00 of a data chunk, which no text does.
      cassette::MachineCodeReader reader;
      while (got > 0 && !reader.failed()) {
        reader.add(buffer, got);
        if (file.read(buffer, sizeof buffer, got) != platform::Fault::none) break;
      }
      if (!reader.failed() && got == 0 && reader.finish()) kind = InputKind::machine_code;
    }
  }
  // Read from its start again by whoever reads it; a fault of reading shows there.
  (void)file.rewind();
  return kind;
}

InputKind input_kind(const std::string& name) {
  // Standard input is read once, as it comes: a listing.
  if (name == "-") return InputKind::listing;
  platform::InputFile file;
  if (file.open_for_reading(name) != platform::Fault::none)
    return has_disk_extension(name) ? InputKind::disk : InputKind::listing;
  return input_kind(file, name);
}

OutputKind output_kind(std::string_view name) {
  if (ends_with_folded(name, ".wav")) return OutputKind::sound;
  if (has_disk_extension(name)) return OutputKind::disk;
  return OutputKind::tape;
}

}  // namespace morvelan::driver
