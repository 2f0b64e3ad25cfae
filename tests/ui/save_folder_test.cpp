/*
 * Runs the two places that ask for an output folder against scripted answers: the browse button of
 * the save dialog, and the launcher's question before an operation. Each call takes the front
 * answer of its queue, so the order of the calls must match the order of the answers.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"
#include "ui/dialogs/save_file_dialog.h"
#include "ui/frame/operation_launcher.h"

namespace ferrox {
namespace {

TEST(SaveFolderTest, TheFolderChooserFillsTheBoxOrSaysWhatWentWrong) {
  testing::ScriptedInterface ui;
  CMySaveFileDlg dialog;
  // A null answer is a cancel and changes nothing, an empty one brings the failure message, and
  // "/mnt/out/" loses its trailing slash while the root "/" keeps it.
  ui.dialogs.folders = {std::nullopt, std::string(), std::string("/mnt/out/"), std::string("/")};
  dialog.OnBrowse();  // cancelled
  EXPECT_EQ(dialog.Path(), "");
  EXPECT_TRUE(ui.dialogs.messages.empty());
  dialog.OnBrowse();  // no path
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "Fail   to   get   directory");
  dialog.OnBrowse();
  EXPECT_EQ(dialog.Path(), "/mnt/out");
  dialog.OnBrowse();
  EXPECT_EQ(dialog.Path(), "/");
  EXPECT_EQ(ui.dialogs.folderTitles, std::vector<std::string>(4, "请选择存储路径"));
}

TEST(SaveFolderTest, AnEmptyOutputFolderStopsTheLaunch) {
  testing::ScriptedInterface ui;
  ui.dialogs.outputFolders = {std::nullopt, std::string(), std::string("/mnt/out")};
  EXPECT_EQ(OperationLauncher::AskOutputFolder(), std::nullopt);
  EXPECT_TRUE(ui.dialogs.messages.empty());
  EXPECT_EQ(OperationLauncher::AskOutputFolder(), std::nullopt);
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "没有选择路径");
  EXPECT_EQ(ui.dialogs.messages[0].caption, "error");
  EXPECT_EQ(OperationLauncher::AskOutputFolder(), std::optional<std::string>("/mnt/out"));
}

}  // namespace
}  // namespace ferrox
