#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_env.h"

namespace ferrox::testing {

// What one run of the ferrox binary printed and returned.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs ferrox with `arguments` as given (text tables with their header).
inline CliRun RunFerroxAsGiven(const std::string& arguments) {
  TempDir dir;
  const auto errPath = (dir / "stderr.txt").string();
  CliRun run;
  run.status = RunCommand(std::string(FERROX_CLI_BINARY) + " " + arguments + " 2>'" + errPath + "'", &run.out);
  std::ifstream errFile(errPath);
  std::stringstream text;
  text << errFile.rdbuf();
  run.err = text.str();
  return run;
}

// Runs ferrox without the header lines of text tables, so that tests of
// rows see only rows; the header has tests of its own.
inline CliRun RunFerrox(const std::string& arguments) { return RunFerroxAsGiven("--no-header " + arguments); }

}  // namespace ferrox::testing
