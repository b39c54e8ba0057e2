// The machines that images are made for, and the two families of cassette framing.
#pragma once

#include <optional>
#include <string_view>

namespace morvelan::cassette {

// MO5 and MO6 share one framing of blocks, the TO7, TO7/70, TO8 and TO9 another.
enum class Family { mo, to };

enum class Model { mo5, mo6, to7, to770, to8, to9 };

constexpr Family family_of(Model model) {
  return model == Model::mo5 || model == Model::mo6 ? Family::mo : Family::to;
}

// The names of the command line: a model, or a family standing for its most limited model
// ("mo" is the MO5, "to" the TO7).
std::optional<Model> parse_model(std::string_view name);
const char* model_name(Model model);
const char* family_name(Family family);

}  // namespace morvelan::cassette
