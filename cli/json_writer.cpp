/*
 * Builds JSON text by appending. Key writes the comma and key, and the Add methods append the
 * value right after it, so the two must stay paired. Nothing looks back at earlier members: they
 * keep the order of the calls, and a key added twice appears twice.
 */
#include "cli/json_writer.h"

#include <cstdio>

#include "storage/text_format.h"

namespace ferrox::cli {

std::string JsonString(std::string_view text) {
  // Invalid bytes become text before the loop, so the backslash of each \xHH is doubled below and
  // a JSON parser gives back \xHH.
  const std::string safe = EscapeInvalidUtf8(text);
  std::string out = "\"";
  for (const char ch : safe) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

void JsonObject::Key(std::string_view key) {
  // An empty body means this is the first member, which takes no comma.
  if (!body_.empty()) body_ += ",";
  body_ += JsonString(key) + ":";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
  Key(key);
  body_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::uint64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::AddTrue(std::string_view key) {
  Key(key);
  body_ += "true";
  return *this;
}

JsonObject& JsonObject::AddBool(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<std::string>& values) {
  Key(key);
  body_ += "[";
  for (std::size_t i = 0; i < values.size(); ++i) body_ += (i ? "," : "") + JsonString(values[i]);
  body_ += "]";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const JsonObject& value) {
  Key(key);
  // The nested text is copied now, so later additions to `value` don't show here.
  body_ += value.str();
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<JsonObject>& values) {
  Key(key);
  body_ += "[";
  for (std::size_t i = 0; i < values.size(); ++i) body_ += (i ? "," : "") + values[i].str();
  body_ += "]";
  return *this;
}

std::string SummaryLine(const JsonObject& counts) {
  JsonObject summary;
  summary.Add("summary", counts);
  return summary.str();
}

}  // namespace ferrox::cli
