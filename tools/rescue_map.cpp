/*
 * Keeps a status for each byte range of a device being rescued and stores it as a ddrescue-style
 * map file. The runs are keyed by start and cover the device from 0 to its size without gap or
 * overlap; Mark relies on this and preserves it, and Load accepts only text that satisfies it.
 * RunsIn gives clipped copies of the runs, which BytesWith sums over the window. Text and Load are
 * counterparts, and Save and LoadFile connect them to files.
 */
#include "tools/rescue_map.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/sector_number.h"

namespace ferrox {
namespace {

constexpr std::string_view kWindowTag = "# ferrox window:";

std::string Hex(std::uint64_t value) {
  char text[32];
  // Eight digits are the minimum, not a limit: 512 becomes 0x00000200, and larger values grow up
  // to 16 digits.
  std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
  return text;
}

// A number as ddrescue writes it: "0x" hex, or decimal.
std::optional<std::uint64_t> ParseMapNumber(const std::string& text) {
  // A bare "0x" has no digits and falls through to the decimal parser.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint64_t value = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return std::nullopt;
      // The top four bits must be clear before the shift, or they would be lost; sixteen F digits
      // still fit.
      if (value > (UINT64_MAX >> 4)) return std::nullopt;
      value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
  }
  return ParseSectorNumber(text);
}

bool IsBlockStatus(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }

}  // namespace

RescueMap::RescueMap(std::uint64_t deviceSize, std::uint64_t windowStart, std::uint64_t windowSize)
    : deviceSize_(deviceSize), windowStart_(windowStart), windowSize_(windowSize) {
  currentPosition = windowStart;
  // One untried run covers the whole device, not only the window; a device of size 0 has no runs.
  if (deviceSize_ > 0) runs_[0] = Run{0, deviceSize_, kUntried};
}

// Gives a range one status, cutting it at the device's end. On an untried device of 1000 bytes,
// marking 200 to 500 '+' leaves the runs 0-200 '?', 200-500 '+' and 500-1000 '?'.
void RescueMap::Mark(std::uint64_t position, std::uint64_t size, char status) {
  if (position >= deviceSize_ || size == 0) return;
  if (size > deviceSize_ - position) size = deviceSize_ - position;
  const std::uint64_t end = position + size;
  // Split the runs at both edges, then replace what lies between.
  for (const std::uint64_t edge : {position, end}) {
    // No run begins at the device's end, so there is nothing to split there.
    if (edge >= deviceSize_) continue;
    // The run before the first one that starts past `edge` contains it. Stepping back is valid
    // because a run starts at 0 and `edge` lies inside the device.
    auto it = runs_.upper_bound(edge);
    --it;
    Run& run = it->second;
    if (run.position == edge) continue;
    // The tail has to be built before the run is shortened, as its size comes from the old end.
    Run tail{edge, run.position + run.size - edge, run.status};
    run.size = edge - run.position;
    runs_[edge] = tail;
  }
  // After the splits, no run that starts inside the range reaches past `end`, so erasing by start
  // removes exactly the range.
  runs_.erase(runs_.lower_bound(position), runs_.lower_bound(end));
  runs_[position] = Run{position, size, status};
  // Join with equal neighbours so the map stays short.
  auto it = runs_.find(position);
  if (it != runs_.begin()) {
    auto before = std::prev(it);
    if (before->second.status == status) {
      before->second.size += it->second.size;
      runs_.erase(it);
      // `it` moves to the joined run so that the next step can extend it over the right neighbour
      // as well.
      it = before;
    }
  }
  auto after = std::next(it);
  if (after != runs_.end() && after->second.status == it->second.status) {
    it->second.size += after->second.size;
    runs_.erase(after);
  }
}

std::vector<RescueMap::Run> RescueMap::RunsIn(std::uint64_t position, std::uint64_t size) const {
  std::vector<Run> result;
  if (position >= deviceSize_ || size == 0) return result;
  if (size > deviceSize_ - position) size = deviceSize_ - position;
  const std::uint64_t end = position + size;
  // Stepping back one run picks up the one that begins before `position` but may reach into the
  // range.
  auto it = runs_.upper_bound(position);
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->second.position < end; ++it) {
    const Run& run = it->second;
    // The ends are clipped: asking for 300 bytes at 200 of a run 0-1000 returns 200-500.
    const std::uint64_t from = std::max(run.position, position);
    const std::uint64_t to = std::min(run.position + run.size, end);
    if (from < to) result.push_back(Run{from, to - from, run.status});
  }
  return result;
}

std::uint64_t RescueMap::BytesWith(char status) const {
  std::uint64_t total = 0;
  for (const Run& run : RunsIn(windowStart_, windowSize_)) {
    if (run.status == status) total += run.size;
  }
  return total;
}

std::string RescueMap::Text() const {
  std::ostringstream text;
  text << "# Mapfile. Created by ferrox\n";
  // The leading "#" makes this line a comment to other readers of map files, while Load takes the
  // window and device size from it.
  text << kWindowTag << " start " << Hex(windowStart_) << " size " << Hex(windowSize_) << " device "
       << Hex(deviceSize_) << "\n";
  text << "# current_pos  current_status  current_pass\n";
  // Load takes the first line that is not a comment as this status line, so it must come before
  // the runs.
  text << Hex(currentPosition) << "     " << (finished ? '+' : '?') << "               1\n";
  text << "#      pos        size  status\n";
  for (const Run& run : Runs()) text << Hex(run.position) << "  " << Hex(run.size) << "  " << run.status << "\n";
  return text.str();
}

// Runs are gathered in a local map, and the runs, window and device size are replaced only after
// the whole text has passed.
bool RescueMap::Load(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool haveStatusLine = false;
  bool haveWindow = false;
  std::map<std::uint64_t, Run> runs;
  std::uint64_t expected = 0;
  std::uint64_t windowStart = 0, windowSize = 0, deviceSize = 0;
  while (std::getline(lines, line)) {
    // This test has to precede the comment skip below, because the window line starts with "#"
    // too.
    if (line.rfind(kWindowTag, 0) == 0) {
      std::istringstream fields(line.substr(kWindowTag.size()));
      std::string startWord, start, sizeWord, size, deviceWord, device;
      fields >> startWord >> start >> sizeWord >> size >> deviceWord >> device;
      const auto s = ParseMapNumber(start), z = ParseMapNumber(size), d = ParseMapNumber(device);
      if (startWord != "start" || sizeWord != "size" || deviceWord != "device" || !s || !z || !d) return false;
      windowStart = *s;
      windowSize = *z;
      deviceSize = *d;
      haveWindow = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string first, second, third;
    fields >> first >> second >> third;
    if (!haveStatusLine) {
      const auto position = ParseMapNumber(first);
      if (!position || second.size() != 1) return false;
      currentPosition = *position;
      finished = second == "+";
      haveStatusLine = true;
      continue;
    }
    const auto position = ParseMapNumber(first), size = ParseMapNumber(second);
    if (!position || !size || *size == 0 || third.size() != 1 || !IsBlockStatus(third[0])) return false;
    // Each run must start where the last ended, the first at 0: a gap, an overlap or a wrong order
    // rejects the file. The sum is checked so that `expected` cannot wrap.
    if (*position != expected || !CheckedAdd(*position, *size)) return false;
    // Trimming and scraping states of other tools are areas still to read.
    const char status = third[0] == '+' || third[0] == '-' ? third[0] : kUntried;
    runs[*position] = Run{*position, *size, status};
    expected = *position + *size;
  }
  if (!haveStatusLine || runs.empty()) return false;
  // A map without the window line is taken as covering its whole device, with the end of the last
  // run as the size.
  if (!haveWindow) {
    deviceSize = expected;
    windowStart = 0;
    windowSize = expected;
  }
  if (expected != deviceSize || !CheckedAdd(windowStart, windowSize) || windowStart + windowSize > deviceSize) {
    return false;
  }
  deviceSize_ = deviceSize;
  windowStart_ = windowStart;
  windowSize_ = windowSize;
  runs_ = std::move(runs);
  return true;
}

// The text goes to a neighbouring file that is renamed over `path` only once written, so a failed
// write leaves the earlier map as it was.
bool RescueMap::Save(const std::string& path) const {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << Text();
    // Buffered output can fail as late as the flush, so the stream is tested again after it; the
    // block then closes the file before the rename.
    out.flush();
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool RescueMap::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file ends up as false, as Load finds no status line in it.
  return Load(text.str());
}

}  // namespace ferrox
