/*
 * Turns the strings of a drive's descriptor block into trimmed printable text. Each string is cut
 * at its first zero byte, then tried as hexadecimal digit pairs; only when that reading fails are
 * its characters kept as they stand. PlainDescriptorString goes straight to the second step. The
 * functions share no state.
 */
#include <cctype>
#include <string_view>

#include "storage/disk_source.h"

namespace ferrox {
namespace {

constexpr std::size_t kMaxDescriptorText = 999;

bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Knows lower-case digits only, so DecodeHexPairs lowers each character first; -1 for anything
// else.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Trim(std::string text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  std::size_t end = text.size();
  while (end > begin && IsSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Hexadecimal digit pairs; false when the text is not such pairs.
bool DecodeHexPairs(std::string_view raw, std::string& out) {
  int high = -1;
  bool terminated = false;  // a decoded zero byte ends the text; the rest is still checked
  for (const char ch : raw) {
    unsigned char c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(ch)));
    // A blank counts as a zero digit: "4 " decodes to 0x40, "@".
    if (IsSpace(c)) c = '0';
    const int digit = HexValue(c);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
      continue;
    }
    const auto byte = static_cast<unsigned char>(high * 16 + digit);
    high = -1;
    // One unprintable byte rejects the whole reading: "0141" starts with 0x01, so
    // DecodeDescriptorString returns it as "0141".
    if (byte != 0 && !IsPrintable(byte)) return false;
    if (byte == 0) terminated = true;
    // Past the cap the loop still checks what it no longer stores.
    if (!terminated && out.size() < kMaxDescriptorText) out.push_back(static_cast<char>(byte));
  }
  return true;
}

std::string_view UpToZero(std::string_view text) {
  const auto end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// The characters unchanged while printable; empty when one is not.
std::string PlainText(std::string_view raw) {
  std::string copied;
  for (const char ch : raw) {
    if (!IsPrintable(static_cast<unsigned char>(ch))) return "";
    if (copied.size() < kMaxDescriptorText) copied.push_back(ch);
  }
  return Trim(std::move(copied));
}

}  // namespace

std::string DecodeDescriptorString(std::string_view text) {
  const std::string_view raw = UpToZero(text);
  std::string decoded;
  // On failure `decoded` may hold a few characters already, so the plain reading starts again from
  // `raw`.
  if (DecodeHexPairs(raw, decoded)) return Trim(std::move(decoded));
  return PlainText(raw);
}

std::string PlainDescriptorString(std::string_view text) { return PlainText(UpToZero(text)); }

std::string DecodeDescriptorText(std::span<const std::uint8_t> block, std::int64_t offset) {
  // Checked before the pointer is formed, so the length below is at least 1.
  if (offset <= 0 || static_cast<std::uint64_t>(offset) >= block.size()) return "";
  const auto* start = reinterpret_cast<const char*>(block.data()) + offset;
  return DecodeDescriptorString(std::string_view(start, block.size() - static_cast<std::size_t>(offset)));
}

}  // namespace ferrox
