/*
 * Checks the conversion of code page 437 text into several character sets, and the choice of the
 * set from the locale variables. The conversion tests compare exact bytes through one helper,
 * while the locale test runs each case in an environment cleared of the three variables and
 * restored afterwards.
 */
#include "platform/posix/terminal_charset.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/cp437.h"

namespace morvelan::platform::posix {
namespace {

const std::string kQuestion = "Fichier(s) \x85 convertir (jokers autoris\x82s) ";
// Split after \x82 because a hexadecimal escape takes in every hex digit that follows, and the 'c'
// of "cembre" is one.
const std::string kCredit =
    "Version 0.1.0 - d\x82"
    "cembre 2026";

std::string in(const std::string& codeset, const std::string& cp437) {
  // The leading "<" shows that the text is appended and that what `out` already held stays.
  std::string out = "<";
  append_cp437_in(codeset, cp437, out);
  return out;
}

TEST(TerminalCharset, TextsInTheLocalesSet) {
  struct Case {
    const char* codeset;
    std::string cp437;
    std::string shown;
  };
  // Besides accents, the cases cover control characters, which pass unchanged, box characters,
  // which become '?', a set name in another spelling ("utf8"), an unknown set, which gives the
  // same result as ASCII, and empty text.
  const std::vector<Case> cases = {
      {"ISO-8859-1", kCredit,
       "Version 0.1.0 - d\xe9"
       "cembre 2026"},
      {"ISO-8859-1", kQuestion, "Fichier(s) \xe0 convertir (jokers autoris\xe9s) "},
      {"ISO-8859-15", "\x82\x85\x87", "\xe9\xe0\xe7"},
      {"ANSI_X3.4-1968", kCredit, "Version 0.1.0 - decembre 2026"},
      {"ANSI_X3.4-1968", kQuestion, "Fichier(s) a convertir (jokers autorises) "},
      {"ISO-8859-1", "line\r\nbox \xb0\xc9 beta \xe1\a\b", "line\r\nbox ?? beta \xdf\a\b"},
      {"ANSI_X3.4-1968", "\xb0\xe1\xff.", "?? ."},
      {"UTF-8", kCredit,
       "Version 0.1.0 - d\xc3\xa9"
       "cembre 2026"},
      {"utf8", "\x85", "\xc3\xa0"},
      {"NO-SUCH-CHARACTER-SET", kQuestion, "Fichier(s) a convertir (jokers autorises) "},
      {"ISO-8859-1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codeset) + ": " + c.cp437);
    EXPECT_EQ(in(c.codeset, c.cp437), "<" + c.shown);
  }
}

TEST(TerminalCharset, ALongTextGoesThroughWhole) {
  std::string cp437, latin1, ascii;
  // In ISO-8859-1 each group converts "d\x82" and then stops at \xb0, so the conversion has to
  // resume a thousand times without losing or repeating a byte.
  for (int i = 0; i < 1000; ++i) {
    cp437 += "d\x82\xb0";
    latin1 += "d\xe9?";
    ascii += "de?";
  }
  EXPECT_EQ(in("ISO-8859-1", cp437), "<" + latin1);
  EXPECT_EQ(in("ANSI_X3.4-1968", cp437), "<" + ascii);
}

// Sets the locale variables for one test and puts them back.
class Environment {
 public:
  Environment() {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // The flag keeps a variable that was unset apart from one that was set but empty, so that
      // each is put back as it was.
      saved_.push_back(value != nullptr ? std::make_pair(true, std::string(value))
                                        : std::make_pair(false, std::string()));
      unsetenv(name);
    }
  }
  ~Environment() {
    // saved_ was filled in the order of kNames, so one index serves both.
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) {
        setenv(kNames[i], saved_[i].second.c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  // A copy would restore the variables a second time, perhaps in the middle of another test.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST(TerminalCharset, TheLocalesSetComesFromTheEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    const char* codeset;
  };
  for (const Case c : {
           Case{nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
           Case{nullptr, nullptr, "C", "ANSI_X3.4-1968"},
           Case{nullptr, nullptr, "POSIX", "ANSI_X3.4-1968"},
           Case{nullptr, nullptr, "C.UTF-8", "UTF-8"},
           // Installed or not, the set in the name counts.
           Case{nullptr, nullptr, "fr_FR.ISO-8859-1", "ISO-8859-1"},
           Case{nullptr, nullptr, "fr_FR.ISO-8859-15@euro", "ISO-8859-15"},
           Case{"", "", "fr_FR.ISO-8859-1", "ISO-8859-1"},
           Case{nullptr, "C.UTF-8", "fr_FR.ISO-8859-1", "UTF-8"},
           Case{"C", "C.UTF-8", "C.UTF-8", "ANSI_X3.4-1968"},
       }) {
    // Made anew for each case, and before the setenv calls: it clears what the machine running the
    // test has set, and its destructor removes this case's values before the next.
    Environment environment;
    // A null pointer leaves the variable unset, while "" sets it to an empty value, which must be
    // passed over in favour of the next variable.
    if (c.lc_all != nullptr) setenv("LC_ALL", c.lc_all, 1);
    if (c.lc_ctype != nullptr) setenv("LC_CTYPE", c.lc_ctype, 1);
    if (c.lang != nullptr) setenv("LANG", c.lang, 1);
    SCOPED_TRACE(std::string("LANG=") + (c.lang != nullptr ? c.lang : "(unset)"));
    const std::string codeset = locale_codeset();
    EXPECT_EQ(codeset, c.codeset);
    EXPECT_EQ(is_utf8(codeset), std::string(c.codeset) == "UTF-8");
  }
}

}  // namespace
}  // namespace morvelan::platform::posix
