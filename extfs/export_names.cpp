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

}  // namespace ferrox
