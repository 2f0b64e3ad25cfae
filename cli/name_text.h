#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox::cli {

// A name as text output shows it: a backslash, tab, newline or slash inside
// it as \\, \t, \n, \x2F, and each byte that is not valid UTF-8 as \xHH, so
// columns and paths stay unambiguous.
std::string NameText(std::string_view name);

// The names of a PATH argument, split at its slashes, each with the forms
// NameText makes read back (\\, \t, \n, \xHH); "/" gives none. Nullopt for
// a backslash not followed by one of those forms.
std::optional<std::vector<std::string>> PathArgumentNames(std::string_view path);

}  // namespace ferrox::cli
