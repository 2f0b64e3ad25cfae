// The engine and the command-line tool build without the GUI: no file of
// theirs includes a Qt header or a header under ui/, and the engine does not
// include the presentation under present/ either (the front ends build on
// the engine, never the other way). The scan reads the source tree itself,
// so a new include breaks this test before it breaks a build.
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

// What the files below `directory` (recursively) may not include: Qt
// always, and headers under each of `forbiddenFolders`.
struct IncludeRule {
  std::string directory;
  std::vector<std::string> forbiddenFolders;
};

const std::vector<std::string> kNotTheGui = {"ui/"};
const std::vector<std::string> kEngineOnly = {"ui/", "present/"};

const std::vector<IncludeRule>& Rules() {
  static const std::vector<IncludeRule> rules = {
      {"storage", kEngineOnly},
      {"volumes", kEngineOnly},
      {"extfs", kEngineOnly},
      {"scans", kEngineOnly},
      {"tools", kEngineOnly},
      {"present", kNotTheGui},
      {"cli", kNotTheGui},
      {"fuzz", kEngineOnly},
      {"tests/support", kEngineOnly},
      {"tests/storage", kEngineOnly},
      {"tests/volumes", kEngineOnly},
      {"tests/extfs", kNotTheGui},
      {"tests/scans", kEngineOnly},
      {"tests/tools", kEngineOnly},
      {"tests/present", kNotTheGui},
      {"tests/cli", kNotTheGui},
      {"tests/guards", kNotTheGui},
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
  std::vector<std::string> violations;  // "file: header"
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
      bool forbidden = IsQtHeader(name);
      for (const std::string& folder : rule.forbiddenFolders) forbidden = forbidden || name.rfind(folder, 0) == 0;
      if (forbidden) result.violations.push_back(shown + ": " + name);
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

// The scanner sees a Qt header, a ui/ header and a present/ header for what
// they are, under each rule.
TEST(IncludeRules, ScannerFindsEachKindOfInclude) {
  testing::TempDir root;
  fs::create_directories(root / "engine/sub");
  std::ofstream(root / "engine/a.cpp") << "#include <QString>\n#include \"storage/device.h\"\n";
  std::ofstream(root / "engine/sub/b.h") << "  #  include \"ui/frame/panes.h\"\n#include \"present/device_tree.h\"\n";
  std::ofstream(root / "engine/notes.txt") << "#include <QString>\n";
  const ScanResult engine = Scan(root.path(), IncludeRule{"engine", kEngineOnly});
  EXPECT_EQ(engine.files, 2u);
  EXPECT_EQ(engine.violations, (std::vector<std::string>{"engine/a.cpp: QString", "engine/sub/b.h: ui/frame/panes.h",
                                                         "engine/sub/b.h: present/device_tree.h"}));
  const ScanResult frontEnd = Scan(root.path(), IncludeRule{"engine", kNotTheGui});
  EXPECT_EQ(frontEnd.violations,
            (std::vector<std::string>{"engine/a.cpp: QString", "engine/sub/b.h: ui/frame/panes.h"}));
}

// Nothing outside the GUI includes Qt or the GUI's headers; nothing of the
// engine includes the presentation.
TEST(IncludeRules, EngineAndCliIncludeNeitherQtNorTheGui) {
  const fs::path root = FERROX_SOURCE_DIR;
  for (const IncludeRule& rule : Rules()) {
    SCOPED_TRACE(rule.directory);
    const ScanResult result = Scan(root, rule);
    if (!fs::is_directory(root / rule.directory)) continue;  // a part not present in this tree
    EXPECT_TRUE(result.violations.empty()) << "includes what it may not:" << Joined(result.violations);
  }
  // The scan is not vacuous: the engine's parts have sources.
  for (const char* part : {"storage", "volumes", "extfs", "present", "cli"}) {
    EXPECT_GT(Scan(root, IncludeRule{part, {}}).files, 3u) << part;
  }
}

// The model both front ends build on is plain C++ and lives in present/:
// it includes nothing of Qt, of ui/ or of the presentation beyond itself.
TEST(IncludeRules, TreeListModelIsPlainCpp) {
  const fs::path folder = fs::path(FERROX_SOURCE_DIR) / "present";
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!IsSourceFile(entry.path()) || name.rfind("tree_list_model.", 0) != 0) continue;
    ++files;
    for (const std::string& header : IncludesOf(entry.path())) {
      EXPECT_FALSE(IsQtHeader(header)) << name << ": " << header;
      EXPECT_NE(header.rfind("ui/", 0), 0u) << name << ": " << header;
      if (header.rfind("present/", 0) == 0) {
        EXPECT_TRUE(header == "present/tree_list_model.h" || header == "present/tree_item_data.h") << name;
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
