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

// "name (2).ext": a name taken already, numbered (the counter goes before
// the extension).
std::string NumberedName(std::string_view name, unsigned n);

// A name from disk made safe to create inside the output folder: "/" and
// NUL (which would leave the folder or cut the name) become "$", "." and
// ".." become "$" and "$$", and an empty name becomes `fallback`. Nothing
// else changes, so an ordinary name is written as it is.
std::string OutputName(std::string_view name, std::string_view fallback = kUnknownName);

// The longest name a Linux file system takes, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// `name` cut to kMaxNameBytes when it is longer (a "$" prefix for a clash,
// or a legacy code page converted to UTF-8, can make it so): the last
// `keepTail` bytes stay, the part before them loses its end, and no UTF-8
// character is split.
std::string FitNameLength(std::string_view name, std::size_t keepTail);

// The bytes of `name`'s extension with its dot (".txt"), which a shortened
// file name keeps; 0 when it has none or one too long to be an extension.
std::size_t ExtensionBytes(std::string_view name);

}  // namespace ferrox
