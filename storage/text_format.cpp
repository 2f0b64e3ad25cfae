#include "storage/text_format.h"

#include <iconv.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <mutex>

namespace ferrox {
namespace {

std::mutex codePageMutex;
std::string& CodePageName() {
  static std::string name = "GBK";
  return name;
}

std::string_view UpToTerminator(std::string_view text) {
  const auto end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

std::string Printf(const char* format, auto... args) {
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

bool SetLegacyCodePage(const std::string& name) {
  iconv_t probe = iconv_open("UTF-8", name.c_str());
  if (probe == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(probe);
  std::lock_guard lock(codePageMutex);
  CodePageName() = name;
  return true;
}

std::string LegacyCodePage() {
  std::lock_guard lock(codePageMutex);
  return CodePageName();
}

std::optional<std::string> ConvertText(std::string_view input, const std::string& from, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const bool fromUtf8 = from == "UTF-8";

  std::string out;
  out.reserve(input.size() * 2 + 4);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char chunk[256];
  while (inLeft > 0) {
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, sizeof chunk - outLeft);
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // Unconvertible or cut-off input: one replacement character, then go on
    // after the offending character.
    out.push_back('?');
    std::size_t skip = fromUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*in)) : 1;
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = chunk;
  std::size_t outLeft = sizeof chunk;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(chunk, sizeof chunk - outLeft);
  iconv_close(cd);
  return out;
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi, std::size_t* lengthWithTerminator) {
  auto result = ConvertText(UpToTerminator(ansi), LegacyCodePage(), "UTF-8");
  if (result && lengthWithTerminator) *lengthWithTerminator = result->size() + 1;
  return result;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8, std::size_t* lengthWithTerminator) {
  auto result = ConvertText(UpToTerminator(utf8), "UTF-8", LegacyCodePage());
  if (result && lengthWithTerminator) *lengthWithTerminator = result->size() + 1;
  return result;
}

std::string FormatUnixTime(std::uint32_t seconds) {
  std::uint32_t days = seconds / 86400;
  const std::uint32_t daySeconds = seconds % 86400;
  auto isLeap = [](int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; };

  int year = 1970;
  while (days >= static_cast<std::uint32_t>(isLeap(year) ? 366 : 365)) {
    days -= isLeap(year) ? 366 : 365;
    ++year;
  }
  const int monthDays[12] = {31, isLeap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (month < 12 && days >= static_cast<std::uint32_t>(monthDays[month])) {
    days -= monthDays[month];
    ++month;
  }
  return Printf("%d-%d-%d %d:%d:%d", year, month + 1, static_cast<int>(days) + 1,
                static_cast<int>(daySeconds / 3600), static_cast<int>(daySeconds % 3600 / 60),
                static_cast<int>(daySeconds % 60));
}

std::string FormatSizeGB(std::uint64_t bytes) {
  const long double gb = static_cast<long double>(bytes) / (1024.0L * 1024.0L * 1024.0L);
  return Printf("%.1Lf GB", gb);
}

std::string FormatSizeAuto(std::uint64_t bytes) {
  const long double value = static_cast<long double>(bytes);
  const long double gb = value / (1024.0L * 1024.0L * 1024.0L);
  std::string size;
  if (gb < 0.1L && gb > 0.0001L) {
    size = Printf("%.1Lf MB", value / (1024.0L * 1024.0L));
  } else if (gb < 0.0001L) {
    size = Printf("%.1Lf KB", value / 1024.0L);
  } else {
    size = Printf("%.1Lf GB", gb);
  }
  return size + Printf(" (%" PRIu64 " sec)", bytes / 512);
}

std::string FormatSizeUnits(std::uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  int count = 0;
  long double value = static_cast<long double>(bytes);
  long double scaled = value;
  while (scaled >= 1.0L) {
    ++count;
    scaled /= 1024.0L;
  }
  if (count < 1 || count > 5) return Printf("%" PRIu64, bytes);
  long double divisor = 1.0L;
  for (int i = 1; i < count; ++i) divisor *= 1024.0L;
  return Printf("%.1Lf", value / divisor) + kUnits[count - 1];
}

std::string FormatGbAndSectors(std::uint64_t sectors) {
  return Printf("%" PRIu64 "G(%" PRIu64 " Sectors)", sectors / 2097152, sectors);
}

std::string FormatByteCount(std::uint64_t bytes) { return Printf("%" PRIu64 " Bytes", bytes); }

std::string FormatSectorCount(std::uint64_t sectors) { return Printf("%" PRIu64 " Sectors", sectors); }

std::string EscapeInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : Utf8SequenceLength(lead);
    bool valid = lead < 0x80 || (length > 1 && i + length <= text.size());
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
    }
    if (valid && length == 3) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
    }
    if (valid && length == 4) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      valid = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
    }
    if (!valid) {
      out += Printf("\\x%02X", static_cast<unsigned>(lead));
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace ferrox
