#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fixed table that turns the identity word a module reports into the model
// word for the caption and the pin descriptions for the twelve rows.
namespace model_catalogue {

// A pin-description set: twelve row texts separated by "," with no blanks
// around the commas.
extern const std::string_view ZD6Set;
extern const std::string_view TKV350Set;
extern const std::string_view TKV350ASet;

// The set a scan starts from, and that every row without a set of its own uses.
inline constexpr const std::string_view& DefaultSet = ZD6Set;

struct Model {
    std::string_view modelWord;
    std::string_view pinDescriptions;
};

// Exact, case-sensitive match on the whole word; the empty word matches nothing.
std::optional<Model> lookup(std::string_view identityWord);

// Every identity word the catalogue knows, in the order lookup() tries them.
std::vector<std::string_view> identityWords();

// Splits a set at "," into its entries, entry k for row k.
std::vector<std::string> splitSet(std::string_view set);

}  // namespace model_catalogue
