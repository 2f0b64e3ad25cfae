/*
 * Pure string functions that make names fit for creation; they work on bytes and touch no file.
 * FitNameLength takes the tail to keep as a byte count, which ExtensionBytes supplies for file
 * names.
 */
#include "extfs/export_names.h"

namespace ferrox {

std::string ReplaceForbiddenChars(std::string_view name) {
  std::string out(name);
  for (const char forbidden : kForbiddenNameChars) {
    for (char& ch : out) {
      if (ch == forbidden) ch = '$';
    }
  }
  return out;
}

std::string SpacesToUnderscores(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    if (ch == ' ') ch = '_';
  }
  return out;
}

std::string NumberedName(std::string_view name, unsigned n) {
  const std::size_t dot = name.rfind('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  // A leading dot starts no extension: ".profile" becomes ".profile (2)", while "a.tar.gz" becomes
  // "a.tar (2).gz".
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

std::string OutputName(std::string_view name, std::string_view fallback) {
  if (name.empty()) return std::string(fallback);
  if (name == ".") return "$";
  if (name == "..") return "$$";
  std::string out(name);
  for (char& ch : out) {
    if (ch == '/' || ch == '\0') ch = '$';
  }
  return out;
}

std::string FitNameLength(std::string_view name, std::size_t keepTail) {
  if (name.size() <= kMaxNameBytes) return std::string(name);
  // A tail above 127 bytes is given up whole, which also keeps the subtraction below in range.
  if (keepTail > kMaxNameBytes / 2) keepTail = 0;
  const std::string_view tail = name.substr(name.size() - keepTail);
  // For 300 bytes and a tail of 4, the cut starts at 251. If that byte continues a character, the
  // cut moves back and drops the character whole.
  std::size_t cut = kMaxNameBytes - tail.size();
  // Back to the first byte of a character.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + std::string(tail);
}

std::size_t ExtensionBytes(std::string_view name) {
  constexpr std::size_t kLongestExtension = 16;
  const std::size_t dot = name.rfind('.');
  // The limit of 16 includes the dot.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension) return 0;
  return name.size() - dot;
}

}  // namespace ferrox
