#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace ferrox::testing {

// A tmpfs of `bytes` mounted in a temporary folder, to be filled by an
// export; unmounted when the guard goes. Without root (or where the mount
// is refused) `mounted()` is false and `why()` says why, for GTEST_SKIP.
class SmallOutput {
 public:
  explicit SmallOutput(std::uint64_t bytes);
  ~SmallOutput();
  SmallOutput(const SmallOutput&) = delete;
  SmallOutput& operator=(const SmallOutput&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return mountPoint_; }

 private:
  TempDir dir_;
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace ferrox::testing
