// The failure locations of the run, printed in the failure report as SSSS:OOOO. Segment
// 0001 holds the steps of the dialogue and the listing, 0002 those of converting one listed
// file, 0003 the writing of a block, whose offset is the kind of the block.
#pragma once

#include "cassette/block_format.h"
#include "driver/failure.h"

namespace morvelan::driver::location {

constexpr Location kOutOfMemory{0x0000, 0x0000};

constexpr Location kConsoleOutput{0x0001, 0x0001};
constexpr Location kReadAnswer{0x0001, 0x0002};
constexpr Location kAnswerLength{0x0001, 0x0003};
constexpr Location kRunListing{0x0001, 0x0004};
constexpr Location kOpenList{0x0001, 0x0005};
constexpr Location kReadList{0x0001, 0x0006};
constexpr Location kDeleteList{0x0001, 0x0007};

constexpr Location kCheckName{0x0002, 0x0001};
constexpr Location kOpenInput{0x0002, 0x0002};
constexpr Location kInputLength{0x0002, 0x0003};
constexpr Location kCreateImage{0x0002, 0x0004};
constexpr Location kReadInput{0x0002, 0x0005};
constexpr Location kCompleteImage{0x0002, 0x0006};
constexpr Location kReportNotFound{0x0002, 0x0007};

constexpr Location write_block(cassette::BlockKind kind) {
  return {0x0003, static_cast<std::uint16_t>(kind)};
}

}  // namespace morvelan::driver::location
