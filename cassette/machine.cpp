/*
 * Turns the names of the command line into models, and models and families back into names.
 */
#include "cassette/machine.h"

namespace morvelan::cassette {
namespace {

struct NamedModel {
  std::string_view name;
  Model model;
};

constexpr NamedModel kNames[] = {
    {"mo5", Model::mo5}, {"mo6", Model::mo6}, {"to7", Model::to7}, {"to770", Model::to770},
    {"to8", Model::to8}, {"to9", Model::to9}, {"mo", Model::mo5},  {"to", Model::to7},
};

}  // namespace

// The match is exact: MO5 in capitals or an empty name gives nullopt. "mo" parses as mo5, which
// model_name() then spells "mo5".
std::optional<Model> parse_model(std::string_view name) {
  for (const NamedModel& entry : kNames) {
    if (entry.name == name) return entry.model;
  }
  return std::nullopt;
}

const char* model_name(Model model) {
  switch (model) {
    case Model::mo5:
      return "mo5";
    case Model::mo6:
      return "mo6";
    case Model::to7:
      return "to7";
    case Model::to770:
      return "to770";
    case Model::to8:
      return "to8";
    case Model::to9:
      return "to9";
  }
  // Reached only by a value outside the enumerators.
  return "mo5";
}

const char* family_name(Family family) {
  return family == Family::mo ? "MO" : "TO";
}

}  // namespace morvelan::cassette
