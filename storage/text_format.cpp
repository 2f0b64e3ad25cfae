/*
 * Converts text between the legacy code page and UTF-8, and turns times, sizes and raw name bytes
 * into display text. The two legacy conversions cut their input at the first zero byte, fetch a
 * copy of the current code page name and hand both to ConvertText, which opens and closes an iconv
 * descriptor of its own on each call. That name, guarded by a mutex, is the one piece of state
 * shared between calls. The Append functions add to the caller's string, and their Format or
 * Escape counterparts wrap them for callers that want a new one.
 */
#include "storage/text_format.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace ferrox {
namespace {

std::mutex codePageMutex;
// Returns a reference to the shared name, so a caller must hold codePageMutex for as long as it
// uses the reference.
std::string& CodePageName() {
  static std::string name = "GBK";
  return name;
}

// The result is a view into the same bytes, valid only as long as the input is; text without a
// zero byte comes back whole.
std::string_view UpToTerminator(std::string_view text) {
  const auto end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // F5 to FF fail the upper bound above and arrive here, so they too count as stray bytes. C0 and
  // C1, which could only start overlong forms, fall through to 1 like the continuation bytes 80 to
  // BF.
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// snprintf returns the full length it wanted to write, so a format used here must produce fewer
// than 128 bytes. A negative return gives an empty string.
std::string Printf(const char* format, auto... args) {
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

// The name is tried with iconv before the lock is taken, so a refused name never reaches the
// shared state.
bool SetLegacyCodePage(const std::string& name) {
  iconv_t probe = iconv_open("UTF-8", name.c_str());
  if (probe == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(probe);
  std::lock_guard lock(codePageMutex);
  CodePageName() = name;
  return true;
}

// Returns a copy made under the lock, so a conversion already running keeps its name when another
// thread sets a new one.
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
    // Success means the input is used up, which ends the loop. E2BIG only means that chunk was
    // full: its bytes are already appended, and the next round goes on with an empty chunk.
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // Unconvertible or cut-off input: one replacement character, then go on
    // after the offending character.
    out.push_back('?');
    // For UTF-8 input the whole character is skipped, so an emoji such as F0 9F 98 80 going to GBK
    // gives one '?' and not four. For other encodings the character length is not known here, so
    // one byte is skipped.
    std::size_t skip = fromUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*in)) : 1;
    // A sequence cut off at the end of the input may claim more bytes than are left; without this
    // limit inLeft would wrap around.
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    // Puts the descriptor back in its initial shift state before the next character is read.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = chunk;
  std::size_t outLeft = sizeof chunk;
  // For an encoding with shift states, this final call writes the bytes that return the output to
  // its initial state.
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(chunk, sizeof chunk - outLeft);
  iconv_close(cd);
  return out;
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi, std::size_t* lengthWithTerminator) {
  auto result = ConvertText(UpToTerminator(ansi), LegacyCodePage(), "UTF-8");
  // On failure the caller's length is left untouched.
  if (result && lengthWithTerminator) *lengthWithTerminator = result->size() + 1;
  return result;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8, std::size_t* lengthWithTerminator) {
  auto result = ConvertText(UpToTerminator(utf8), "UTF-8", LegacyCodePage());
  if (result && lengthWithTerminator) *lengthWithTerminator = result->size() + 1;
  return result;
}

void AppendUnixTime(std::string& out, std::uint32_t seconds) {
  // Listings format one time per row, so the civil date comes from the day
  // count directly (days-from-civil inverted over 400-year eras) instead of
  // stepping through the years.
  const std::int64_t days = seconds / 86400;
  const std::uint32_t daySeconds = seconds % 86400;
  // Counting from 1 March puts the leap day at the end of the year. Second 0 gives shifted 719468,
  // era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306, hence monthFromMarch 10, day 1, month
  // 1 and year 369 + 1600 + 1 = 1970.
  const std::int64_t shifted = days + 719468;  // days since 0000-03-01
  const std::int64_t era = shifted / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  // Written into one stack buffer and appended once.
  char text[64];
  char* at = text;
  // The limit keeps one byte free for the separator; a separator of 0 writes none.
  auto put = [&at, &text](std::int64_t value, char separator) {
    at = std::to_chars(at, text + sizeof text - 1, value).ptr;
    if (separator) *at++ = separator;
  };
  put(year, '-');
  put(month, '-');
  put(day, ' ');
  put(daySeconds / 3600, ':');
  put(daySeconds % 3600 / 60, ':');
  put(daySeconds % 60, 0);
  out.append(text, static_cast<std::size_t>(at - text));
}

std::string FormatUnixTime(std::uint32_t seconds) {
  std::string text;
  text.reserve(24);
  AppendUnixTime(text, seconds);
  return text;
}

std::string FormatSizeGB(std::uint64_t bytes) {
  const long double gb = static_cast<long double>(bytes) / (1024.0L * 1024.0L * 1024.0L);
  return Printf("%.1Lf GB", gb);
}

std::string FormatSizeAuto(std::uint64_t bytes) {
  const long double value = static_cast<long double>(bytes);
  const long double gb = value / (1024.0L * 1024.0L * 1024.0L);
  std::string size;
  // From 0.1 GB up the size is shown in GB, and below 0.0001 GB (about 107374 bytes) in KB.
  // 16777216 bytes are 0.0156 GB and give "16.0 MB (32768 sec)".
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
  // Counts how many times the value can be divided by 1024 before it drops below 1. 1536 gives
  // count 2, so the divisor is 1024 and the text "1.5KB"; 0 gives count 0 and has no unit.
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
  // 2097152 sectors of 512 bytes make 1 GiB, and the division rounds down, so 16384 sectors read
  // "0G(16384 Sectors)".
  return Printf("%" PRIu64 "G(%" PRIu64 " Sectors)", sectors / 2097152, sectors);
}

void AppendByteCount(std::string& out, std::uint64_t bytes) {
  char digits[32];
  // A 64-bit count has at most 20 digits, so the unit's 6 characters still fit behind it in the
  // buffer.
  char* end = std::to_chars(digits, digits + 24, bytes).ptr;
  static constexpr char kUnit[] = " Bytes";
  std::memcpy(end, kUnit, sizeof kUnit - 1);
  out.append(digits, static_cast<std::size_t>(end - digits) + sizeof kUnit - 1);
}

std::string FormatByteCount(std::uint64_t bytes) {
  std::string text;
  AppendByteCount(text, bytes);
  return text;
}

std::string FormatSectorCount(std::uint64_t sectors) { return Printf("%" PRIu64 " Sectors", sectors); }

void AppendEscapedUtf8(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Most names are plain ASCII: copy such runs whole.
    std::size_t plain = i;
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80) ++plain;
    out.append(text.substr(i, plain - i));
    i = plain;
    if (i == text.size()) break;

    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8SequenceLength(lead);
    bool valid = length > 1 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
    }
    if (valid && length == 3) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // Refuses three-byte overlong forms (E0 followed by less than A0) and the surrogates D800 to
      // DFFF (ED followed by A0 or more).
      valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
    }
    if (valid && length == 4) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // Refuses four-byte overlong forms and code points above U+10FFFF.
      valid = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
    }
    if (!valid) {
      // Only the lead byte is escaped, and the scan resumes at the very next byte, so E4 41
      // becomes "\xE4A" with the A kept. A backslash already in the text is copied unchanged and
      // looks the same as an escape.
      out += Printf("\\x%02X", static_cast<unsigned>(lead));
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
}

std::string EscapeInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedUtf8(out, text);
  return out;
}

}  // namespace ferrox
