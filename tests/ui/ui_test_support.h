#pragma once

#include <QApplication>
#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/dialog_host.h"
#include "ui/kit/ui_notifier.h"

namespace ferrox::testing {

// The one application object of the test program (offscreen unless a
// platform is chosen). Settings go to a test location.
inline QApplication& EnsureApplication() {
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "ferrox_ui_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Runs the interface thread's events until `done` holds, so that workers'
// synchronous messages are handled. The long limit only keeps a broken test
// from hanging the run; it is no timing assertion.
inline bool PumpUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Scripted dialogs: records every message box and answers from queues.
class ScriptedDialogs final : public DialogHost {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MessageButtons buttons;
  };

  ScriptedDialogs() {
    EnsureApplication();
    previous_ = SetDialogs(this);
  }
  ~ScriptedDialogs() override { SetDialogs(previous_); }

  MessageAnswer ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                            MessageIcon) override {
    messages.push_back({std::string(text), std::string(caption), buttons});
    return messageAnswer;
  }
  std::optional<std::string> ChooseOpenFile(const std::string&, const std::string& filter,
                                            const std::string&) override {
    ++asked;
    fileFilters.push_back(filter);
    return Next(openFiles);
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    ++asked;
    folderTitles.push_back(title);
    return Next(folders);
  }
  std::optional<std::string> AskOutputFolder() override {
    ++asked;
    ++outputFolderDialogs;
    return Next(outputFolders);
  }
  std::optional<int> ChooseNameEncoding() override {
    ++asked;
    ++encodingDialogs;
    return encodingChoice;
  }
  bool OpenWithDesktop(const std::string& path) override {
    ++asked;
    openedDocuments.push_back(path);
    return desktopOpens;
  }
  void ShowAbout() override {
    ++asked;
    ++aboutBoxes;
  }
  std::optional<InodeExtractionChoice> ChooseInodeExtraction() override {
    ++asked;
    if (inodeExtractions.empty()) return std::nullopt;
    auto answer = inodeExtractions.front();
    inodeExtractions.pop_front();
    return answer;
  }
  std::optional<int> ChooseLostFileScan() override {
    ++asked;
    if (lostFileScans.empty()) return std::nullopt;
    auto answer = lostFileScans.front();
    lostFileScans.pop_front();
    return answer;
  }
  std::optional<EditedInode> EditInode(ExtVolume& volume) override {
    ++asked;
    return inodeEditor ? inodeEditor(volume) : std::nullopt;
  }
  std::optional<int> ChoosePartTableOperation() override {
    ++asked;
    ++partTableDialogs;
    if (partTableChoices.empty()) return std::nullopt;
    auto answer = partTableChoices.front();
    partTableChoices.pop_front();
    return answer;
  }
  void ShowRebuildDialog(RebuildSession& session) override {
    ++asked;
    if (rebuildDialog) rebuildDialog(session);
  }

  std::optional<PartitionScanChoice> ChooseLostPartitionScan(std::uint32_t presetHeads) override {
    ++asked;
    scanHeadsPresets.push_back(presetHeads);
    if (partitionScans.empty()) return std::nullopt;
    auto answer = partitionScans.front();
    partitionScans.pop_front();
    return answer;
  }

  std::optional<std::string> ChooseSaveFile(const std::string&, const std::string& filter,
                                            const std::string&) override {
    ++asked;
    fileFilters.push_back(filter);
    return Next(saveFiles);
  }
  bool ConfirmDiskWrite() override {
    ++asked;
    ++diskWriteWarnings;
    return diskWriteAnswer ? diskWriteAnswer() : false;
  }
  std::optional<RegionChoice> AskRegion(const DiskSource&) override {
    ++asked;
    if (regions.empty()) return std::nullopt;
    auto answer = regions.front();
    regions.pop_front();
    return answer;
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : messages) texts.push_back(message.text);
    return texts;
  }

  std::vector<Message> messages;
  MessageAnswer messageAnswer = MessageAnswer::kOk;
  std::deque<std::optional<std::string>> openFiles;
  std::deque<std::optional<std::string>> folders;
  std::deque<std::optional<std::string>> outputFolders;
  std::optional<int> encodingChoice = 0;
  std::vector<std::string> fileFilters;
  std::vector<std::string> folderTitles;
  std::vector<std::string> openedDocuments;
  std::deque<std::optional<InodeExtractionChoice>> inodeExtractions;
  std::function<std::optional<EditedInode>(ExtVolume&)> inodeEditor;
  std::deque<std::optional<PartitionScanChoice>> partitionScans;
  std::vector<std::uint32_t> scanHeadsPresets;
  std::deque<std::optional<int>> lostFileScans;
  std::deque<std::optional<std::string>> saveFiles;
  // The answer to the warning before a disk is written (none: "取消").
  std::function<bool()> diskWriteAnswer;
  int diskWriteWarnings = 0;
  std::deque<std::optional<RegionChoice>> regions;
  // The partition-table dialogs: choices of CPartTableOperator (nothing:
  // "取消") and what the rebuild dialog does with its session.
  std::deque<std::optional<int>> partTableChoices;
  std::function<void(RebuildSession&)> rebuildDialog;
  int partTableDialogs = 0;
  bool desktopOpens = true;
  int encodingDialogs = 0;
  int outputFolderDialogs = 0;
  int aboutBoxes = 0;
  // Every dialog asked, whatever it was answered.
  int asked = 0;

 private:
  static std::optional<std::string> Next(std::deque<std::optional<std::string>>& queue) {
    if (queue.empty()) return std::nullopt;
    auto answer = queue.front();
    queue.pop_front();
    return answer;
  }
  DialogHost* previous_ = nullptr;
};

// Scripted dialogs with the GUI's notifier in front, so engine messages and
// the interface's own go the same way as in the program.
struct ScriptedInterface {
  ScriptedDialogs dialogs;
  ScopedUiNotifier notifier;
};

}  // namespace ferrox::testing
