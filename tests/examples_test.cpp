// The example listings shipped with the program, converted as the README's session does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

Bytes read_example(const std::string& name) {
  std::ifstream in(std::string(MORVELAN_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "examples/" << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Examples, EveryExampleBecomesItsImage) {
  const std::string bases[] = {"DEVINE", "HELLO", "TABLE"};
  Workdir dir;
  for (const std::string& base : bases) {
    const Bytes text = read_example(base + ".BAS");
    // The examples are DOS text files: every line ends in CR LF, so that the conversion of
    // that line end is what this test checks.
    ASSERT_NE(text.find('\n'), Bytes::npos) << base;
    for (std::size_t at = text.find('\n'); at != Bytes::npos; at = text.find('\n', at + 1)) {
      EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << base << ": LF alone at byte " << at;
    }
    for (std::size_t at = text.find('\r'); at != Bytes::npos; at = text.find('\r', at + 1)) {
      EXPECT_TRUE(at + 1 < text.size() && text[at + 1] == '\n') << base << ": CR alone at " << at;
    }
    EXPECT_EQ(text.back(), '\n') << base << ": last line with no line end";
    dir.write(base + ".BAS", text);
  }
  const PipeRun run = run_piped(dir, "*.bas\n");
  EXPECT_EQ(run.status, ExitStatus::code(0));
  EXPECT_EQ(run.out, transcript_start() + "\r\n");
  EXPECT_TRUE(run.err.empty());
  EXPECT_EQ(dir.images(), (std::vector<std::string>{"DEVINE.k7", "HELLO.k7", "TABLE.k7"}));
  for (const std::string& base : bases) {
    EXPECT_EQ(dir.read(base + ".k7"), k7_image_of_text(base, "BAS", read_example(base + ".BAS")))
        << base;
  }
  EXPECT_FALSE(dir.exists("dir.tmp"));
}

}  // namespace
}  // namespace morvelan_test
