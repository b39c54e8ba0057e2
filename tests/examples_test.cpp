// The example listings shipped with the program, converted as the README's session does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "program_runner.h"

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
    // The examples are DOS text files: CR LF line ends throughout.
    EXPECT_EQ(text.find("\r\n"), text.find('\n') - 1) << base;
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
