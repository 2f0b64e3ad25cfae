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
// NameText's form appended to `out`, for rows built in place.
void AppendNameText(std::string& out, std::string_view name);

// A symbolic link's target as text shows it: as NameText, but its slashes
// stay slashes (they separate the target's own names).
std::string TargetText(std::string_view target);
void AppendTargetText(std::string& out, std::string_view target);

// The names of a PATH argument, split at its slashes, each with the forms
// NameText makes read back (\\, \t, \n, \xHH); "/" gives none. Nullopt for
// a backslash not followed by one of those forms.
std::optional<std::vector<std::string>> PathArgumentNames(std::string_view path);

}  // namespace ferrox::cli
