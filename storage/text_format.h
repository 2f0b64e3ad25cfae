#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrox {

// The legacy code page that "ANSI" texts are in (default "GBK"). Any name
// iconv knows is accepted; returns false (and keeps the old one) otherwise.
bool SetLegacyCodePage(const std::string& name);
std::string LegacyCodePage();

// Text in the legacy code page to UTF-8 and back. Characters the target
// cannot represent become '?'. `lengthWithTerminator`, when given, receives
// the length of the result in bytes counting a terminating zero, as callers
// that hand the text on as a C string need. The input ends at its first
// zero byte. Nothing is returned only when conversion is impossible.
std::optional<std::string> AnsiToUtf8(std::string_view ansi, std::size_t* lengthWithTerminator = nullptr);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8, std::size_t* lengthWithTerminator = nullptr);

// Converts between any two iconv encodings with the same replacement rule.
std::optional<std::string> ConvertText(std::string_view input, const std::string& from, const std::string& to);

// Seconds since 1970-01-01 00:00:00 UTC as "Y-M-D h:m:s", no zero padding.
std::string FormatUnixTime(std::uint32_t seconds);
// The same text appended to `out` (listings build each row in one buffer).
void AppendUnixTime(std::string& out, std::uint32_t seconds);

// Device-tree sizes: always gigabytes, "%.1f GB".
std::string FormatSizeGB(std::uint64_t bytes);

// Information-pane sizes: KB, MB or GB by magnitude, then " (N sec)".
std::string FormatSizeAuto(std::uint64_t bytes);

// File-statistics sizes: "1.0KB", "1023.0B", plain count at 0 and >= 1 PiB.
std::string FormatSizeUnits(std::uint64_t bytes);

// Logical-volume sizes: "%I64uG(%I64u Sectors)".
std::string FormatGbAndSectors(std::uint64_t sectors);

// "%I64u Bytes" and "%I64u Sectors".
std::string FormatByteCount(std::uint64_t bytes);
void AppendByteCount(std::string& out, std::uint64_t bytes);
std::string FormatSectorCount(std::uint64_t sectors);

// Shows bytes that are not valid UTF-8 as \xHH, keeps the rest as it is.
std::string EscapeInvalidUtf8(std::string_view text);
void AppendEscapedUtf8(std::string& out, std::string_view text);

}  // namespace ferrox
