/*
 * Checks the naming functions against tables of inputs and expected results, then feeds random
 * header bytes to extract_file_name. Header names are compared as the 11 bytes that
 * HeaderRecord::make stores, so those tests cover the upper-casing and the cut to 8 and 3
 * characters as well as the split at the dot. The random test relies on device_word_end to judge
 * device names, which is why that function has a table of its own.
 */
#include "driver/naming.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cassette/block_format.h"

namespace morvelan::driver {
namespace {

TEST(Naming, ImageBesideItsFile) {
  // A leading dot opens no extension, so ".profile" gains a suffix, while in "sub/.hidden.bas" the
  // second dot does open one. A dot in a directory must not count: "dir.d/README" keeps its
  // "dir.d".
  const std::pair<const char*, const char*> cases[] = {
      {"HELLO.BAS", "HELLO.k7"},
      {"sub/HELLO.BAS", "sub/HELLO.k7"},
      {"my.game.bas", "my.game.k7"},
      {"README", "README.k7"},
      {"dir.d/README", "dir.d/README.k7"},
      {"HELLO.", "HELLO.k7"},
      {".profile", ".profile.k7"},
      {"sub/.hidden.bas", "sub/.hidden.k7"},
      {"-x.bas", "-x.k7"},
      {"/abs/path/T.K7", "/abs/path/T.k7"},
  };
  for (const auto& [file, image] : cases) {
    EXPECT_EQ(image_path(file), image) << file;
  }
  EXPECT_EQ(image_path("sub/my.game.bas", true), "sub/my.game.wav");
  EXPECT_EQ(image_path("README", true), "README.wav");
}

// The 11 name bytes of the header record that the name gives.
std::string header_bytes(const HeaderName& name) {
  // The base fills bytes 0 to 7 and the extension bytes 8 to 10, both padded with blanks: "x" and
  // "b" give "X       B  ".
  const cassette::HeaderRecord record = cassette::HeaderRecord::make(name.base, name.extension);
  return std::string(record.bytes.begin(), record.bytes.begin() + 11);
}

TEST(Naming, HeaderNameOfTheFile) {
  // "my.game.bas" splits at its first dot, so the extension field holds GAM, whereas image_path
  // replaces the last extension of the same name.
  const std::pair<const char*, const char*> cases[] = {
      {"HELLO.BAS", "HELLO   BAS"},   {"sub/hello.bas", "HELLO   BAS"},
      {"my.game.bas", "MY      GAM"}, {"averylongname.basic", "AVERYLONBAS"},
      {"README", "README  BAS"},      {"HELLO.", "HELLO   BAS"},
      {"dir.d/prog", "PROG    BAS"},  {"x.b", "X       B  "},
  };
  for (const auto& [file, bytes] : cases) {
    EXPECT_EQ(header_bytes(header_name_of_file(file)), bytes) << file;
  }
}

TEST(Naming, HeaderNameFromTheOption) {
  struct Case {
    const char* name;
    const char* file;
    const char* bytes;
  };
  // In the last case each accented letter is the two UTF-8 bytes C3 A9 and must shrink to one 'E',
  // or the padding would be off by one.
  const Case cases[] = {
      {"game", "a.bas", "GAME    BAS"},
      {"game.bin", "a.bas", "GAME    BIN"},
      {"game", "listing.txt", "GAME    TXT"},
      {"game", "listing", "GAME    BAS"},
      {"averylongname.longer", "a.bas", "AVERYLONLON"},
      {"\xC3\xA9t\xC3\xA9.d\xC3\xA9", "a.bas", "ETE     DE "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(header_bytes(header_name_from_option(c.name, c.file)), c.bytes) << c.name;
  }
}

TEST(Naming, ExtractedFileNamesStayInTheirDirectory) {
  struct Case {
    std::string base, extension, file;
  };
  // Where the base goes on after a device word, the byte there turns into '_' ("CON.B" gives
  // "CON_B", "con .b" gives "con_.b"); where the base ends with the word, a '_' is added ("CON"
  // gives "CON_").
  const Case cases[] = {
      {"HELLO   ", "BAS", "HELLO.BAS"},
      {"HELLO   ", "   ", "HELLO"},
      {"A B     ", "BA ", "A B.BA"},
      {"..      ", "   ", "__"},
      {"../../x ", "   ", "______x"},
      {"A..B    ", "BAS", "A__B.BAS"},
      {"/etc/pas", "swd", "_etc_pas.swd"},
      {"C:\\WIN  ", "EXE", "C__WIN.EXE"},
      {".PROFILE", "   ", "_PROFILE"},
      {"-RF     ", "   ", "_RF"},
      {" LEAD   ", "BAS", "_LEAD.BAS"},
      {"        ", "BAS", "_.BAS"},
      {"        ", "   ", "_"},
      {"HELLO.  ", "   ", "HELLO_"},
      {"HELLO.  ", "BAS", "HELLO_.BAS"},
      {"HELLO   ", ".BA", "HELLO._BA"},
      {"A\x01\x1f\x7f", "B\x80\xff", "A___.B__"},
      {"\x16"
       "Be",
       "   ", "_Be"},
      {"A*?<>|\" ", "BAS", "A______.BAS"},
      {"CON     ", "BAS", "CON_.BAS"},
      {"nul     ", "   ", "nul_"},
      {"COM1    ", "TXT", "COM1_.TXT"},
      {"LPT9    ", "   ", "LPT9_"},
      {"CONSOLE ", "BAS", "CONSOLE.BAS"},
      {"COMA    ", "BAS", "COMA.BAS"},
      // Windows takes the part before the first dot, its case folded.
      {"NUL.X   ", "   ", "NUL_X"},
      {"CON.B   ", "C  ", "CON_B.C"},
      {"con .b  ", "   ", "con_.b"},
      {"Aux.    ", "TXT", "Aux_.TXT"},
      {"CONIN$  ", "   ", "CONIN$_"},
      {"conout$ ", "TXT", "conout$_.TXT"},
      {"CONOUT$.", "A  ", "CONOUT$_.A"},
      {"COM0.A  ", "   ", "COM0_A"},
      {"lpt0    ", "BAS", "lpt0_.BAS"},
      {"PRN.PRN ", "PRN", "PRN_PRN.PRN"},
      {"CONS.X  ", "   ", "CONS.X"},
      {"COM10   ", "   ", "COM10"},
      {"X.NUL   ", "   ", "X.NUL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_file_name(c.base, c.extension), c.file) << c.base << "." << c.extension;
  }
}

TEST(Naming, DeviceNamesAreTheWordBeforeTheFirstDot) {
  struct Case {
    const char* name;
    std::size_t end;
  };
  const std::size_t none = std::string_view::npos;
  // The result is the end of the word, not the place of the dot: "aux  .c" gives 3, before its
  // blanks. A superscript digit takes two bytes, so "COM" with one ends at 5.
  const Case cases[] = {
      {"CON", 3},         {"con.txt", 3},        {"NUL.X.Y", 3},     {"aux  .c", 3},
      {"PRN", 3},         {"CONIN$", 6},         {"conout$.log", 7}, {"COM0", 4},
      {"com9.a", 4},      {"LPT5", 4},           {"COM\xC2\xB9", 5}, {"lpt\xC2\xB3.x", 5},
      {"LPT\xC2\xB2", 5}, {"CONSOLE", none},     {"COM", none},      {"COM10", none},
      {"LPTA", none},     {"COM\xC2\xB4", none}, {".CON", none},     {"X.NUL", none},
      {"CONIN", none},    {"NUL_", none},        {"", none},
  };
  for (const Case& c : cases) EXPECT_EQ(device_word_end(c.name), c.end) << c.name;
}

// Whatever bytes a header holds, the name is one plain entry of the directory it goes to.
TEST(Naming, AnyHeaderGivesAPlainFileName) {
  // The fixed seed repeats the same headers on every run, so a failure can be reproduced.
  std::mt19937 random(20261223);
  // Mostly the bytes that matter, so that runs of dots, blanks and separators are common.
  static const char kInteresting[] = "./\\: -_AZaz09\x00\x1f\x7f\x80\xff";
  // The explicit length is needed because the list holds a NUL, at which a plain conversion from
  // the literal would stop.
  const std::string interesting(kInteresting, sizeof kInteresting - 1);
  for (int round = 0; round < 100000; ++round) {
    std::string base(8, ' '), extension(3, ' ');
    for (std::string* part : {&base, &extension}) {
      for (char& c : *part) {
        c = random() % 2 == 0 ? interesting[random() % interesting.size()]
                              : static_cast<char>(random() % 256);
      }
    }
    const std::string name = extract_file_name(base, extension);
    SCOPED_TRACE(::testing::PrintToString(base + "|" + extension) + " -> " + name);
    // This comes first because front() and back() are undefined on an empty string; an ASSERT
    // leaves the test at once.
    ASSERT_FALSE(name.empty());
    ASSERT_NE(name.front(), '.');
    ASSERT_NE(name.front(), '-');
    ASSERT_NE(name.front(), ' ');
    ASSERT_NE(name.back(), '.');
    ASSERT_NE(name.back(), ' ');
    ASSERT_EQ(name.find(".."), std::string::npos);
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      ASSERT_TRUE(byte >= 0x20 && byte <= 0x7E) << int(byte);
      ASSERT_EQ(std::string("/\\:*?\"<>|").find(c), std::string::npos) << c;
    }
    ASSERT_EQ(device_word_end(name), std::string_view::npos);
    // 8 characters, a dot and 3 more make 12, so a '_' added after a device word must still fit in
    // the base's 8.
    ASSERT_LE(name.size(), 12u);
  }
}

}  // namespace
}  // namespace morvelan::driver
