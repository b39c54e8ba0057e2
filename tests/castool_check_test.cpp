// The castool check that every whole-program test applies to the images it finds.
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

TEST(IndependentReader, AcceptsTheReferenceImageAndRejectsBrokenOnes) {
  // The check that every test applies to the images the program writes must be able to fail.
  if (!castool_available())
    GTEST_SKIP() << "castool is not installed: nothing reads the images independently";
  Workdir dir;
  const Bytes good = k7_image_of_text("prog", "bas", listing_text(600));
  dir.write("prog.k7", good);
  EXPECT_TRUE(ReadableByCastool(dir.at("prog.k7"))) << "the reference image is refused";
  struct Case {
    const char* label;
    std::string name;
    Bytes image;
  };
  const Case cases[] = {
      {"cut in a data block", "prog.k7", good.substr(0, good.size() / 2)},
      {"bytes after the end block", "prog.k7", good + "\x01\x01\x3C"},
      {"two images in one", "prog.k7", good + good},
      {"a header naming another file", "other.k7", good},
      {"a type of no kind the machines keep", "prog.k7",
       k7_block(0x00, Bytes("PROG    BAS\x05\x00\x00", 14)) + good.substr(35)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dir.write(c.name, c.image);
    EXPECT_FALSE(ReadableByCastool(dir.at(c.name)));
  }
}

}  // namespace
}  // namespace morvelan_test
