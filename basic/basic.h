// The BASICs of the Thomson machines, as far as their tokenized programs differ: the token
// table and where the program starts in memory, which a program saved tokenized shows in
// its links.
//
// Five tables cover the seven machines' ROMs: BASIC 1.0 of the MO5 and MO6, BASIC 1.0 of
// the TO7 and TO7/70, BASIC 1.0 of the TO8, and BASIC 128 (MO6) and 512 (TO8), which share
// their tokens. The TO9 is taken to use BASIC 512's form (not measured on its ROM).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cassette/machine.h"

namespace morvelan::basic {

enum class Basic { mo_1_0, to7_1_0, to8_1_0, basic_128, basic_512 };
constexpr std::size_t kBasics = 5;

// The choice of the command line where a model has two BASICs.
enum class Version { v1_0, v128, v512 };

// "1.0", "128" or "512".
std::optional<Version> parse_version(std::string_view name);
const char* version_name(Version version);

// The BASIC a model runs: BASIC 1.0 unless `version` names another the model has; the MO6
// has 1.0 and 128 (default 128), the TO8 and TO9 1.0 and 512 (default 512). Empty when the
// model lacks the version asked for (BASIC 512 on an MO5).
std::optional<Basic> basic_of(cassette::Model model, std::optional<Version> version = {});

// A name for messages: "BASIC 1.0 (MO5, MO6)", "BASIC 512" ...
const char* basic_name(Basic basic);

cassette::Family family_of(Basic basic);

// BASIC 128 and 512 link each line to the next by its own length, BASIC 1.0 by the
// absolute address of the next line.
constexpr bool links_are_lengths(Basic basic) {
  return basic == Basic::basic_128 || basic == Basic::basic_512;
}

// The address of the first line in memory: $25A4 (MO5, MO6 BASIC 1.0), $65F5 (TO7,
// TO7/70), $6621 (TO8 BASIC 1.0), $6001 (BASIC 128, in a bank), $A001 (BASIC 512, in a
// bank).
std::uint16_t program_start(Basic basic);

// The family's BASIC 1.0, taken for a program whose links tell nothing.
constexpr Basic basic_1_0_of(cassette::Family family) {
  return family == cassette::Family::mo ? Basic::mo_1_0 : Basic::to7_1_0;
}

}  // namespace morvelan::basic
