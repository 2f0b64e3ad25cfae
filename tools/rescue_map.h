#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ferrox {

// The state of each byte of the device an imaging run reads, kept as runs
// and written in GNU ddrescue's mapfile format so that ddrescuelog and
// ddrescue itself read it: '+' copied, '-' unreadable (written as fill),
// '?' not tried (outside the copied window, or not reached before a stop).
class RescueMap {
 public:
  static constexpr char kCopied = '+';
  static constexpr char kBad = '-';
  static constexpr char kUntried = '?';

  struct Run {
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    char status = kUntried;
  };

  RescueMap() = default;
  // A map of a device of `deviceSize` bytes, all of it untried, for a run
  // that copies [windowStart, windowStart + windowSize).
  RescueMap(std::uint64_t deviceSize, std::uint64_t windowStart, std::uint64_t windowSize);

  void Mark(std::uint64_t position, std::uint64_t size, char status);

  // The runs that cover [position, position + size), cut to that range.
  std::vector<Run> RunsIn(std::uint64_t position, std::uint64_t size) const;
  std::vector<Run> Runs() const { return RunsIn(0, deviceSize_); }

  // Bytes of the window with a status.
  std::uint64_t BytesWith(char status) const;

  std::uint64_t deviceSize() const { return deviceSize_; }
  std::uint64_t windowStart() const { return windowStart_; }
  std::uint64_t windowSize() const { return windowSize_; }

  // Where the run stood, and whether it finished its window.
  std::uint64_t currentPosition = 0;
  bool finished = false;

  // The mapfile text; Load reads one back (its own or ddrescue's) and gives
  // false for text that is not a well-formed, gap-free mapfile.
  std::string Text() const;
  bool Load(const std::string& text);

  // Writes the text to `path` by way of a temporary file beside it, so a
  // crash never leaves half a map.
  bool Save(const std::string& path) const;
  bool LoadFile(const std::string& path);

 private:
  std::uint64_t deviceSize_ = 0;
  std::uint64_t windowStart_ = 0;
  std::uint64_t windowSize_ = 0;
  std::map<std::uint64_t, Run> runs_;  // by position, gap-free over the device
};

}  // namespace ferrox
