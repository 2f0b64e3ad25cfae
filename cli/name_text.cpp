/*
 * Escapes names so that separators inside them can't be taken for those of a row or path, and
 * reads the escapes back. NameText and TargetText wrap the appending forms, and a target goes
 * through AppendNameText piece by piece. PathArgumentNames reverses the escaping while it splits.
 */
#include "cli/name_text.h"

#include "storage/text_format.h"

namespace ferrox::cli {
namespace {

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

void AppendNameText(std::string& out, std::string_view name) {
  // Most names are plain ASCII with nothing to escape: one look at each
  // byte finds that, and the name goes out whole.
  bool plain = true;
  for (const char ch : name) {
    if (static_cast<unsigned char>(ch) >= 0x80 || ch == '\\' || ch == '\t' || ch == '\n' || ch == '/') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out.append(name);
    return;
  }
  // Only bytes from 0x80 up brought the name here, so no escaped copy is needed.
  if (name.find_first_of("\\\t\n/") == std::string_view::npos) {
    AppendEscapedUtf8(out, name);
    return;
  }
  std::string escaped;
  escaped.reserve(name.size());
  for (const char ch : name) {
    switch (ch) {
      // Doubling keeps a name that really holds the characters \x2F apart from one that holds a
      // slash.
      case '\\': escaped += "\\\\"; break;
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '/': escaped += "\\x2F"; break;
      default: escaped += ch; break;
    }
  }
  // The escapes are ASCII, so the invalid bytes are still the name's own.
  AppendEscapedUtf8(out, escaped);
}

std::string NameText(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  AppendNameText(text, name);
  return text;
}

void AppendTargetText(std::string& out, std::string_view target) {
  std::size_t start = 0;
  // Each slash is written back even beside an empty piece, so "/a//b" keeps its three slashes.
  for (std::size_t slash; (slash = target.find('/', start)) != std::string_view::npos; start = slash + 1) {
    AppendNameText(out, target.substr(start, slash - start));
    out += '/';
  }
  AppendNameText(out, target.substr(start));
}

std::string TargetText(std::string_view target) {
  std::string text;
  AppendTargetText(text, target);
  return text;
}

std::optional<std::vector<std::string>> PathArgumentNames(std::string_view path) {
  std::vector<std::string> names;
  std::string current;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char ch = path[i];
    if (ch == '/') {
      // Empty pieces are dropped: "/a//b/" gives "a" and "b".
      if (!current.empty()) names.push_back(std::move(current));
      // A moved-from string has no specified content, so it is emptied before the next name.
      current.clear();
      continue;
    }
    if (ch != '\\') {
      current += ch;
      continue;
    }
    if (i + 1 >= path.size()) return std::nullopt;
    const char form = path[++i];
    if (form == '\\') {
      current += '\\';
    } else if (form == 't') {
      current += '\t';
    } else if (form == 'n') {
      current += '\n';
    } else if (form == 'x' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0) {
      // \x2F gives 2 * 16 + 15 = 47, a slash that joins the current name and doesn't split it.
      current += static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  if (!current.empty()) names.push_back(std::move(current));
  return names;
}

}  // namespace ferrox::cli
