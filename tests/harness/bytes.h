// The bytes that the tests compare, and a comparison that shows where they differ.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace morvelan_test {

using Bytes = std::string;
using Millis = std::chrono::milliseconds;

// Exact byte comparison that names the first difference (for images too long to print).
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected);

}  // namespace morvelan_test
