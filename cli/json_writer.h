#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox::cli {

// Builds one JSON object per output line. Strings that are not valid UTF-8
// carry each invalid byte as the text \xHH, as the text output does.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, std::uint64_t value);
  JsonObject& Add(std::string_view key, std::int64_t value);
  JsonObject& Add(std::string_view key, int value) { return Add(key, static_cast<std::int64_t>(value)); }
  JsonObject& Add(std::string_view key, const std::vector<std::string>& values);
  // A nested object, or a list of them.
  JsonObject& Add(std::string_view key, const JsonObject& value);
  JsonObject& Add(std::string_view key, const std::vector<JsonObject>& values);
  // `"key":true`, for a mark that is left out when it does not apply.
  JsonObject& AddTrue(std::string_view key);
  // `"key":true` or `"key":false`, for a field that is always there.
  JsonObject& AddBool(std::string_view key, bool value);
  std::string str() const { return "{" + body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_;
};

std::string JsonString(std::string_view text);

// The closing line of a command that counts what it did: {"summary":{…}}.
std::string SummaryLine(const JsonObject& counts);

}  // namespace ferrox::cli
