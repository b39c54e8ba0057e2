/*
 * Maps a machine model and an optional version to one of five BASICs, and answers questions about
 * that BASIC from a single constant table. basic_of makes the choice; basic_name, family_of and
 * program_start then each read one column of the row that facts selects by the enum's value.
 */
#include "basic/basic.h"

namespace morvelan::basic {

namespace {

struct BasicFacts {
  const char* name;
  cassette::Family family;
  std::uint16_t start;
};

// Rows stand in the order of the enum Basic, because facts uses the enumerator's value as the
// index: basic_512 is 4 and reads the last row.
constexpr BasicFacts kFacts[kBasics] = {
    {"BASIC 1.0 (MO5, MO6)", cassette::Family::mo, 0x25A4},
    {"BASIC 1.0 (TO7, TO7/70)", cassette::Family::to, 0x65F5},
    {"BASIC 1.0 (TO8)", cassette::Family::to, 0x6621},
    {"BASIC 128", cassette::Family::mo, 0x6001},
    {"BASIC 512", cassette::Family::to, 0xA001},
};

const BasicFacts& facts(Basic basic) {
  return kFacts[static_cast<std::size_t>(basic)];
}

}  // namespace

std::optional<Version> parse_version(std::string_view name) {
  if (name == "1.0") return Version::v1_0;
  if (name == "128") return Version::v128;
  if (name == "512") return Version::v512;
  return std::nullopt;
}

const char* version_name(Version version) {
  switch (version) {
    case Version::v1_0:
      return "1.0";
    case Version::v128:
      return "128";
    case Version::v512:
      return "512";
  }
  return "";
}

std::optional<Basic> basic_of(cassette::Model model, std::optional<Version> version) {
  using cassette::Model;
  switch (model) {
    case Model::mo5:
      if (version && *version != Version::v1_0) return std::nullopt;
      return Basic::mo_1_0;
    case Model::mo6:
      if (version == Version::v512) return std::nullopt;
      // An empty version equals no enumerator, so without a version the MO6 gets BASIC 128.
      return version == Version::v1_0 ? Basic::mo_1_0 : Basic::basic_128;
    case Model::to7:
    case Model::to770:
      if (version && *version != Version::v1_0) return std::nullopt;
      return Basic::to7_1_0;
    case Model::to8:
    case Model::to9:
      if (version == Version::v128) return std::nullopt;
      return version == Version::v1_0 ? Basic::to8_1_0 : Basic::basic_512;
  }
  return std::nullopt;
}

const char* basic_name(Basic basic) {
  return facts(basic).name;
}
cassette::Family family_of(Basic basic) {
  return facts(basic).family;
}
std::uint16_t program_start(Basic basic) {
  return facts(basic).start;
}

}  // namespace morvelan::basic
