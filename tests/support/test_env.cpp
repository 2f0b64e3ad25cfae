/*
 * Helps tests find fixtures, get private scratch folders, form valid case names and run shell
 * commands.
 */
#include "tests/support/test_env.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <sys/wait.h>

namespace ferrox::testing {

std::string FixturePath(const std::string& name) {
  const char* override = std::getenv("FERROX_FIXTURES");
  return (std::filesystem::path(override ? override : FERROX_FIXTURE_DIR) / name).string();
}

bool HaveFixture(const std::string& name) { return std::filesystem::exists(FixturePath(name)); }

// The process id separates parallel test processes and the counter separates folders within one.
// Clearing first matters because a reused id could meet an old folder.
TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::path(FERROX_BINARY_DIR) / "test-tmp" /
          ("t" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string CaseNameOf(std::string fixture) {
  const auto dot = fixture.rfind('.');
  // A leading dot is no extension: ".img" stays whole and becomes "_img".
  if (dot != std::string::npos && dot > 0) fixture.erase(dot);
  for (char& ch : fixture) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return fixture;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> chunk{};
  std::string text;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), got);
  const int status = ::pclose(pipe);
  if (output) *output = std::move(text);
  // A command ended by a signal has no exit status and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ferrox::testing
