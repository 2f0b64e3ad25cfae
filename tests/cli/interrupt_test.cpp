// Ctrl-C in the middle of a long listing or export: the work stops at its
// next check, the rows printed so far are whole, the summary says it was
// stopped, and the exit status is 130.
//
// The run is held in place without any timing: its stdout is a one-page
// pipe the test does not read, so once the first rows arrive the process
// cannot get further than one more page of rows, far short of the 3,000
// entries of /many. Only then is SIGINT sent and the pipe drained.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"

extern char** environ;

namespace ferrox {
namespace {

namespace fs = std::filesystem;

struct HeldRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

HeldRun RunAndInterrupt(const std::vector<std::string>& arguments, const fs::path& errPath) {
  HeldRun held;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return held;
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words{FERROX_CLI_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return held;
  }
  // The first rows are there: the work is under way and held by the pipe.
  pollfd wait{fds[0], POLLIN, 0};
  ::poll(&wait, 1, -1);
  ::kill(pid, SIGINT);
  std::string out;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  held.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) held.lines.push_back(line);
  std::ifstream errFile(errPath);
  std::stringstream text;
  text << errFile.rdbuf();
  held.err = text.str();
  return held;
}

constexpr std::size_t kManyEntries = 3000;

TEST(CliInterrupt, StoppedExportSaysSoAndExits130) {
  if (!testing::HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = testing::FixturePath("cli-names.img");
  testing::TempDir dir;
  const fs::path out = dir / "out";
  const HeldRun run = RunAndInterrupt(
      {"--no-drives", "--image", image, "recover", image, "/many", "--out", out.string()}, dir / "stderr");
  EXPECT_EQ(run.status, 130) << run.err;
  ASSERT_FALSE(run.lines.empty());
  // Every row before the summary names a file that is there, whole.
  const std::size_t rows = run.lines.size() - 1;
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, kManyEntries);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string& line = run.lines[i];
    ASSERT_EQ(line.rfind("many/file-", 0), 0u) << line;
    EXPECT_TRUE(fs::exists(out / line.substr(0, line.find('\t')))) << line;
  }
  EXPECT_EQ(run.lines.back(), "files " + std::to_string(rows) + ", bytes 0, failed 0, stopped");
  std::size_t written = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out / "many")) ++written;
  EXPECT_EQ(written, rows);
}

TEST(CliInterrupt, StoppedListingSaysHowFarItGot) {
  if (!testing::HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = testing::FixturePath("cli-names.img");
  testing::TempDir dir;
  const HeldRun run =
      RunAndInterrupt({"--no-drives", "--no-header", "--json", "--image", image, "ls", image, "/many"}, dir / "stderr");
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_GT(run.lines.size(), 0u);
  EXPECT_LT(run.lines.size(), kManyEntries);
  // No row is cut short.
  for (const auto& line : run.lines) {
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
  }
  EXPECT_EQ(run.err, "ferrox: stopped after " + std::to_string(run.lines.size()) + " entries\n");
}

}  // namespace
}  // namespace ferrox
