#include "driver/file_packing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/test_streams.h"

namespace morvelan::driver {
namespace {

using cassette::Family;
using cassette::test_streams::read_back;
using cassette::test_streams::VectorSink;

// Takes `room` bytes, then refuses.
class FullSink final : public cassette::ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  [[nodiscard]] bool write(const std::uint8_t* /*data*/, std::size_t size) override {
    if (size > room_) return false;
    room_ -= size;
    return true;
  }

 private:
  std::size_t room_;
};

class FilePacking : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/morvelan-file-packing.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { platform::test_files::remove_tree(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    platform::test_files::write_file(path, bytes);
    return path;
  }
  // A tape of `family` holding the listings given, made by the program itself.
  std::string tape(const std::string& name, Family family,
                   const std::vector<std::string>& listings) {
    Options options;
    options.model = family == Family::mo ? cassette::Model::mo5 : cassette::Model::to7;
    PackRun run(options, family);
    VectorSink sink;
    for (std::size_t i = 0; i < listings.size(); ++i) {
      const std::string file = write("P" + std::to_string(i) + ".BAS", listings[i]);
      EXPECT_EQ(pack_file(file, run, sink, nullptr), PackOutcome::packed);
    }
    return write(name, std::string(sink.bytes.begin(), sink.bytes.end()));
  }

  std::string dir_;
};

TEST_F(FilePacking, TheFamilyIsTheModelsElseTheFirstTapesElseMo) {
  const std::string to_tape = tape("TO.k7", Family::to, {"10 END\n"});
  const std::string mo_tape = tape("MO.k7", Family::mo, {"10 END\n"});
  const std::string text = write("A.BAS", "10 END\n");
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool model_given;
    cassette::Model model;
    bool binary;
    Family family;
  };
  const Case cases[] = {
      {"texts only", {text}, false, cassette::Model::mo5, false, Family::mo},
      {"the first tape", {text, to_tape, mo_tape}, false, cassette::Model::mo5, false, Family::to},
      {"-m wins", {to_tape}, true, cassette::Model::mo6, false, Family::mo},
      {"-m to8 with texts", {text}, true, cassette::Model::to8, false, Family::to},
      {"--binary reads no tape", {to_tape}, false, cassette::Model::mo5, true, Family::mo},
      {"a missing FILE is passed over",
       {dir_ + "/NONE.k7", to_tape},
       false,
       cassette::Model::mo5,
       false,
       Family::to},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.model_given = c.model_given;
    options.model = c.model;
    options.binary = c.binary;
    EXPECT_EQ(run_family(options, c.files), c.family);
  }
}

// Each kind of FILE packed twice gives the same bytes (a sound is sized, then written), and
// a sink that refuses is the output's fault, never the FILE's.
TEST_F(FilePacking, EveryKindPacksAlikeTwiceAndASinkThatRefusesIsTheOutputs) {
  std::string long_listing;
  for (int line = 1; line <= 40; ++line) long_listing += std::to_string(line) + " PRINT\"LONG\"\n";
  const std::string machine_code =
      std::string("\x00\x00\x02\x60\x00\x12\x34\xFF\x00\x00\x60\x00", 12);
  struct Case {
    const char* what;
    std::string file;
    bool binary = false;
    bool load = false;
    bool data = false;
    bool raw = false;
    std::string only;
    std::size_t files;  // on the tape made
  };
  const Case cases[] = {
      {"a listing", write("A.BAS", "10 PRINT\n"), false, false, false, false, "", 1},
      {"a data file", write("D.TXT", "DATA\n"), false, false, true, false, "", 1},
      {"a data file of bytes", write("R.DAT", std::string(600, '\0')), false, false, true, true, "",
       1},
      {"machine code", write("M.BIN", machine_code), false, false, false, false, "", 1},
      {"a bare binary", write("B.BIN", std::string(300, 'x')), true, true, false, false, "", 1},
      {"a tape", tape("T.k7", Family::mo, {"10 A\n", long_listing, "30 C\n"}), false, false, false,
       false, "", 3},
      {"some files of a tape", tape("S.k7", Family::mo, {"10 A\n", "20 B\n"}), false, false, false,
       false, "P1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.binary = c.binary;
    if (c.load) options.load = 0x6000;
    options.data = c.data;
    options.raw = c.raw;
    options.only = c.only;
    PackRun run(options, Family::mo);
    VectorSink first, second;
    PackCount count;
    ASSERT_EQ(pack_file(c.file, run, first, nullptr, &count), PackOutcome::packed);
    ASSERT_EQ(pack_file(c.file, run, second, nullptr), PackOutcome::packed);
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_EQ(count.bytes, first.bytes.size());
    const auto record = read_back(first.bytes);
    EXPECT_TRUE(record.faults.empty());
    EXPECT_EQ(record.files.size(), c.files);
    std::uint64_t blocks = 0;
    for (const auto& file : record.files) blocks += 2 + file.block_sizes.size();
    EXPECT_EQ(count.blocks, blocks);
    for (const std::size_t room :
         {std::size_t{0}, first.bytes.size() / 2, first.bytes.size() - 1}) {
      FullSink full(room);
      EXPECT_EQ(pack_file(c.file, run, full, nullptr), PackOutcome::output_failed) << room;
    }
    Diagnostics diagnostics(true, nullptr);
    EXPECT_TRUE(check_selection(run, diagnostics));
  }
}

}  // namespace
}  // namespace morvelan::driver
