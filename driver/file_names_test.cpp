/*
 * Runs check_file_name over names it must accept, among them one with a space and one with a byte
 * above 0x7F, and over names it must refuse.
 */
#include "driver/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelan::driver {
namespace {

TEST(CheckFileName, RefusesNamesThatCouldLeaveTheDirectory) {
  const std::string good[] = {"PROG.BAS", "a.b.c", "caf\x82.txt", "x y.bas", "-n.bas", "a~b.txt"};
  for (const std::string& name : good) EXPECT_EQ(check_file_name(name), Fault::none) << name;

  // The explicit length keeps the 0x00 inside the last name; the bare literal would end at "a",
  // which is accepted.
  const std::string bad[] = {
      "",           ".profile",
      "../x.bas",   "sub/x.bas",
      "sub\\x.bas", "/etc/passwd.x",
      "*.bas",      "a?.bas",
      "a\"b.bas",   "a+b.bas",
      "a,b.bas",    "a:b.bas",
      "a;b.bas",    "a<b.bas",
      "a=b.bas",    "a>b.bas",
      "a[b.bas",    "a]b.bas",
      "a|b.bas",    "a\tb.bas",
      "a\x1f.bas",  std::string("a\0b.bas", 7),
  };
  for (const std::string& name : bad) {
    EXPECT_EQ(check_file_name(name), Fault::bad_file_name) << testing::PrintToString(name);
  }
}

}  // namespace
}  // namespace morvelan::driver
