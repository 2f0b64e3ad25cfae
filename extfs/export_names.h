#pragma once

#include <string>
#include <string_view>

namespace ferrox {

// Names the export gives files and folders it writes.
inline constexpr std::string_view kUnknownName = "unknown";
inline constexpr std::string_view kTempFileName = "tempfile";
inline constexpr std::string_view kClashPrefix = "$";
inline constexpr std::string_view kFolderSuffix = "$";
inline constexpr std::string_view kExtractFolderSuffix = "$-create";
// Tries of the "$" prefix (files) and suffix (folders) before giving up.
inline constexpr int kClashTries = 10;

// The nine characters a Windows-style target refuses in a name, in the
// order they are replaced.
inline constexpr std::string_view kForbiddenNameChars = "?/:*\\\"<>|";

// Every forbidden character of `name` replaced by "$".
std::string ReplaceForbiddenChars(std::string_view name);

// Every space replaced by "_".
std::string SpacesToUnderscores(std::string_view name);

// A name from disk made safe to create inside the output folder: "/" and
// NUL (which would leave the folder or cut the name) become "$", "." and
// ".." become "$" and "$$", and an empty name becomes `fallback`. Nothing
// else changes, so an ordinary name is written as it is.
std::string OutputName(std::string_view name, std::string_view fallback = kUnknownName);

}  // namespace ferrox
