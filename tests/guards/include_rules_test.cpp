// The engine and the command-line tool build without the GUI: no file of
// theirs includes a Qt header or a header under ui/. The scan reads the
// source tree itself, so a new include breaks this test before it breaks a
// build without Qt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

// What the files below `directory` (recursively) may include from ui/.
struct IncludeRule {
  std::string directory;
  std::set<std::string> allowedUiHeaders;
};

// The plain C++ tree-list model still lives under ui/treelist/: the device
// tree and the information rows of volumes/, the CLI's device rows and its
// tree lookups build on it. It is the one ui/ header outside ui/ allowed,
// and only where it is included today.
const char kTreeListModel[] = "ui/treelist/tree_list_model.h";

const std::vector<IncludeRule>& Rules() {
  static const std::vector<IncludeRule> rules = {
      {"storage", {}},
      {"volumes", {kTreeListModel}},
      {"extfs", {}},
      {"scans", {}},
      {"tools", {}},
      {"cli", {kTreeListModel}},
      {"fuzz", {}},
      {"tests/support", {}},
      {"tests/storage", {}},
      {"tests/volumes", {}},
      {"tests/extfs", {}},
      {"tests/scans", {}},
      {"tests/cli", {}},
      {"tests/guards", {}},
      {"tests/treelist", {kTreeListModel}},
  };
  return rules;
}

// Parts that are the GUI, test it or measure it: anything goes there.
const std::set<std::string> kGuiParts = {"ui", "tests/ui", "bench"};
// Parts without C++ sources.
const std::set<std::string> kNoSources = {"cmake", "scripts", "tests/fixtures"};

bool IsSourceFile(const fs::path& path) {
  static const std::set<std::string> kExtensions = {".h", ".hpp", ".cpp", ".cc", ".inc"};
  return kExtensions.count(path.extension().string()) > 0;
}

// Qt's headers: <QString>, <QtCore/QString>, and the lower-case forms such
// as <qglobal.h>.
bool IsQtHeader(const std::string& name) {
  static const std::regex kQt(R"(^(Q[A-Za-z]\w*(/.*)?|q[a-z0-9_]+\.h)$)");
  return std::regex_match(name, kQt);
}

std::vector<std::string> IncludesOf(const fs::path& file) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  std::vector<std::string> names;
  std::ifstream in(file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, kInclude)) names.push_back(match[1]);
  }
  return names;
}

struct ScanResult {
  std::size_t files = 0;
  std::vector<std::string> violations;    // "file: header"
  std::set<std::string> allowancesUsed;   // ui/ headers included under an allowance
};

ScanResult Scan(const fs::path& root, const IncludeRule& rule) {
  ScanResult result;
  const fs::path directory = root / rule.directory;
  if (!fs::is_directory(directory)) return result;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
    ++result.files;
    const std::string shown = fs::relative(entry.path(), root).string();
    for (const std::string& name : IncludesOf(entry.path())) {
      if (IsQtHeader(name)) {
        result.violations.push_back(shown + ": " + name);
      } else if (name.rfind("ui/", 0) == 0) {
        if (rule.allowedUiHeaders.count(name)) {
          result.allowancesUsed.insert(name);
        } else {
          result.violations.push_back(shown + ": " + name);
        }
      }
    }
  }
  return result;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

TEST(IncludeRules, QtHeaderNames) {
  for (const char* name : {"QString", "QtCore/QString", "QAbstractItemModel", "qglobal.h", "QtWidgets"}) {
    EXPECT_TRUE(IsQtHeader(name)) << name;
  }
  for (const char* name : {"queue", "storage/device.h", "Q", "qt.txt", "cstdint", "ui/frame/panes.h"}) {
    EXPECT_FALSE(IsQtHeader(name)) << name;
  }
}

// The scanner sees a Qt header, a ui/ header and an allowed one for what
// they are.
TEST(IncludeRules, ScannerFindsEachKindOfInclude) {
  testing::TempDir root;
  fs::create_directories(root / "engine/sub");
  std::ofstream(root / "engine/a.cpp") << "#include <QString>\n#include \"storage/device.h\"\n";
  std::ofstream(root / "engine/sub/b.h") << "  #  include \"ui/frame/panes.h\"\n#include \"ui/ok.h\"\n";
  std::ofstream(root / "engine/notes.txt") << "#include <QString>\n";
  const ScanResult result = Scan(root.path(), IncludeRule{"engine", {"ui/ok.h"}});
  EXPECT_EQ(result.files, 2u);
  EXPECT_EQ(result.violations,
            (std::vector<std::string>{"engine/a.cpp: QString", "engine/sub/b.h: ui/frame/panes.h"}));
  EXPECT_EQ(result.allowancesUsed, std::set<std::string>{"ui/ok.h"});
}

// Nothing outside the GUI includes Qt or the GUI's headers; every
// allowance is still needed (one no longer used must go from the table).
TEST(IncludeRules, EngineAndCliIncludeNeitherQtNorTheGui) {
  const fs::path root = FERROX_SOURCE_DIR;
  for (const IncludeRule& rule : Rules()) {
    SCOPED_TRACE(rule.directory);
    const ScanResult result = Scan(root, rule);
    if (!fs::is_directory(root / rule.directory)) continue;  // a part not present in this tree
    EXPECT_TRUE(result.violations.empty()) << "includes Qt or ui/:" << Joined(result.violations);
    EXPECT_EQ(result.allowancesUsed, rule.allowedUiHeaders) << "an allowance is no longer needed";
  }
  // The scan is not vacuous: the engine's parts have sources.
  for (const char* part : {"storage", "volumes", "extfs", "cli"}) {
    EXPECT_GT(Scan(root, IncludeRule{part, {}}).files, 3u) << part;
  }
}

// The model the engine builds on is plain C++: it includes nothing of Qt
// and nothing of ui/ beyond itself.
TEST(IncludeRules, TreeListModelIsPlainCpp) {
  const fs::path folder = fs::path(FERROX_SOURCE_DIR) / "ui/treelist";
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!IsSourceFile(entry.path()) || name.find("_model.") == std::string::npos) continue;
    ++files;
    for (const std::string& header : IncludesOf(entry.path())) {
      EXPECT_FALSE(IsQtHeader(header)) << name << ": " << header;
      if (header.rfind("ui/", 0) == 0) {
        EXPECT_EQ(header, kTreeListModel) << name;
      }
    }
  }
  EXPECT_GE(files, 2u);
}

// Every part of the tree with C++ sources has a rule or is the GUI's, so a
// new directory cannot escape the check. Build trees inside the source
// tree (they hold a CMakeCache.txt) and hidden folders are not parts.
TEST(IncludeRules, EveryPartIsCovered) {
  const fs::path root = FERROX_SOURCE_DIR;
  std::set<std::string> known(kGuiParts.begin(), kGuiParts.end());
  known.insert(kNoSources.begin(), kNoSources.end());
  for (const IncludeRule& rule : Rules()) known.insert(rule.directory);
  std::vector<std::string> uncovered;
  auto check = [&](const fs::path& folder) {
    const std::string name = fs::relative(folder, root).string();
    if (folder.filename().string().front() == '.' || fs::exists(folder / "CMakeCache.txt")) return;
    if (name == "tests") return;  // its parts are checked one by one
    if (known.count(name)) return;
    bool hasSources = false;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && IsSourceFile(entry.path())) {
        hasSources = true;
        break;
      }
    }
    if (hasSources) uncovered.push_back(name);
  };
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) check(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(root / "tests")) {
    if (entry.is_directory()) check(entry.path());
  }
  EXPECT_TRUE(uncovered.empty()) << "parts without an include rule:" << Joined(uncovered);
}

}  // namespace
}  // namespace ferrox
