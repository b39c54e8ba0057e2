// The failure locations of the driver: segment 0001, the offset naming the step.
#pragma once

#include "platform/failure.h"

namespace morvelan::driver::location {

constexpr platform::Location kConsoleOutput{0x0001, 0x0001};
constexpr platform::Location kReadAnswer{0x0001, 0x0002};
constexpr platform::Location kAnswerLength{0x0001, 0x0003};
constexpr platform::Location kRunListing{0x0001, 0x0004};
constexpr platform::Location kOpenList{0x0001, 0x0005};
constexpr platform::Location kReadList{0x0001, 0x0006};
constexpr platform::Location kDeleteList{0x0001, 0x0007};

}  // namespace morvelan::driver::location
