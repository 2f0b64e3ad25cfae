#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/scans/lost_file_test_support.h"
#include "tests/support/test_env.h"

// Helpers of the undelete tests: the truth tests/fixtures/make-undelete.sh
// writes beside each undel-*.img, and how far a folder of recovered files
// matches it.
namespace ferrox::testing {

// One line of NAME.manifest: a file as it was (state "lost"), as it is
// ("live"), or an older content of a live file ("earlier:K", 1 oldest). A
// symbolic link's size and sha256 are those of its target text.
struct ManifestEntry {
  std::string path;  // inside the volume, without a leading "/"
  std::uint64_t size = 0;
  std::string sha256;
  std::string state;
};

// The fixture's truth file NAME.SUFFIX; `fixtureName` may be given with or
// without its ".img".
inline std::string UndeleteTruthPath(std::string fixtureName, const std::string& suffix) {
  const std::string img = ".img";
  if (fixtureName.size() > img.size() && fixtureName.compare(fixtureName.size() - img.size(), img.size(), img) == 0) {
    fixtureName.resize(fixtureName.size() - img.size());
  }
  return FixturePath(fixtureName + suffix);
}

// Every line of NAME.manifest in its order; empty when the file is absent.
inline std::vector<ManifestEntry> LoadManifest(const std::string& fixtureName) {
  std::vector<ManifestEntry> entries;
  std::ifstream in(UndeleteTruthPath(fixtureName, ".manifest"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestEntry entry;
    std::string size;
    if (!std::getline(fields, entry.path, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, entry.sha256, '\t') || !std::getline(fields, entry.state)) {
      continue;
    }
    entry.size = std::stoull(size);
    entries.push_back(entry);
  }
  return entries;
}

// The paths NAME.reused lists: lost files some of whose blocks hold other
// data now, which an undelete must not write as recovered.
inline std::set<std::string> LoadReused(const std::string& fixtureName) {
  std::set<std::string> paths;
  std::ifstream in(UndeleteTruthPath(fixtureName, ".reused"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) paths.insert(line);
  }
  return paths;
}

// How a folder of recovered files compares with the manifest's entries of
// one state.
struct TreeCheck {
  int exact = 0;       // at its path with the bytes it had
  int wrongBytes = 0;  // at its path with other bytes (listed in `wrong`)
  int missing = 0;     // not at its path
  int unexpected = 0;  // a file at a path no manifest line names (outside lost+found/ and damaged/)
  std::vector<std::string> wrong;
  std::vector<std::string> unexpectedPaths;
};

inline std::string Sha256OfText(const std::string& text) {
  std::string quoted;
  for (const char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  std::string out;
  RunCommand("printf '%s' '" + quoted + "' | sha256sum", &out);
  return out.substr(0, out.find(' '));
}

// Compares every manifest entry of `state` with outDir/path (a symbolic
// link by its target text, anything else by its bytes), and counts the
// files under outDir that no manifest line of any state names.
inline TreeCheck CheckRecovered(const std::string& outDir, const std::vector<ManifestEntry>& manifest,
                                const std::string& state = "lost") {
  namespace fs = std::filesystem;
  TreeCheck check;
  std::set<std::string> known;
  for (const ManifestEntry& entry : manifest) known.insert(entry.path);
  for (const ManifestEntry& entry : manifest) {
    if (entry.state != state) continue;
    const fs::path at = fs::path(outDir) / entry.path;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(at, error);
    if (error || !fs::exists(status)) {
      ++check.missing;
      continue;
    }
    bool same = false;
    if (fs::is_symlink(status)) {
      const std::string target = fs::read_symlink(at, error).string();
      same = !error && target.size() == entry.size && Sha256OfText(target) == entry.sha256;
    } else if (fs::is_regular_file(status)) {
      same = fs::file_size(at, error) == entry.size && !error && Sha256Of(at.string()) == entry.sha256;
    }
    if (same) {
      ++check.exact;
    } else {
      ++check.wrongBytes;
      check.wrong.push_back(entry.path);
    }
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(outDir, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) continue;
    // Lexically: a recovered link must not be followed to its target.
    const std::string relative = it->path().lexically_relative(outDir).generic_string();
    if (relative.rfind("lost+found/", 0) == 0 || relative.rfind("damaged/", 0) == 0) continue;
    if (!known.contains(relative)) {
      ++check.unexpected;
      check.unexpectedPaths.push_back(relative);
    }
  }
  return check;
}

// The counts and the first few wrong and unexpected paths, for a failure
// message.
inline std::string DescribeCheck(const TreeCheck& check) {
  std::ostringstream text;
  text << check.exact << " exact, " << check.wrongBytes << " wrong bytes, " << check.missing << " missing, "
       << check.unexpected << " unexpected";
  for (std::size_t i = 0; i < check.wrong.size() && i < 10; ++i) text << "\n  wrong: " << check.wrong[i];
  for (std::size_t i = 0; i < check.unexpectedPaths.size() && i < 10; ++i) {
    text << "\n  unexpected: " << check.unexpectedPaths[i];
  }
  return text.str();
}

}  // namespace ferrox::testing
