// The failure locations of the conversion: segment 0002 for the conversion's own steps,
// segment 0003 for the block writer, whose offset is the kind of the block being written.
#pragma once

#include "cassette/block_format.h"
#include "platform/failure.h"

namespace morvelan::cassette::location {

constexpr platform::Location kCheckName{0x0002, 0x0001};
constexpr platform::Location kOpenInput{0x0002, 0x0002};
constexpr platform::Location kInputLength{0x0002, 0x0003};
constexpr platform::Location kCreateImage{0x0002, 0x0004};
constexpr platform::Location kReadInput{0x0002, 0x0005};
constexpr platform::Location kCompleteImage{0x0002, 0x0006};
constexpr platform::Location kReportNotFound{0x0002, 0x0007};

constexpr platform::Location write_block(BlockKind kind) {
  return {0x0003, static_cast<std::uint16_t>(kind)};
}

}  // namespace morvelan::cassette::location
