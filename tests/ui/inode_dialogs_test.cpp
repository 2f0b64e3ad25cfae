/*
 * Drives the inode extraction and inode editing dialogs through their numeric control ids and
 * checks what each hands back. The extraction test needs only an application object, while the
 * editor tests open a volume view and build the dialog on its idle ExtVolume. There a number typed
 * into 1030 is loaded with 1171 and the fields are accepted with 1111. The resulting image is then
 * compared with the record read directly from the volume, patched by hand at the offsets an edit
 * should reach.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "extfs/ext_volume.h"
#include "extfs/inode.h"
#include "storage/byte_reader.h"
#include "tests/ui/workbench_support.h"
#include "ui/dialogs/extract_inode_dialog.h"
#include "ui/dialogs/inode_edit_dialog.h"

namespace ferrox {
namespace {

// Which of the eight fields each radio button leaves enabled.
TEST(ExtractInodeDialog, TheRadioButtonsEnableTheirFields) {
  testing::EnsureApplication();
  CExtractInodeDlg dialog;
  const int inodeControls[] = {1101, 1102, 1105, 1106};
  const int sectorControls[] = {1032, 1033, 1107, 1108};
  // All rows share one dialog, so their order matters: the first sees it untouched, and the last
  // goes back to 1103 to show that fields disabled by earlier rows are enabled again.
  const struct {
    int radio;  // 0: as opened
    bool inode;
    bool sector;
  } cases[] = {{0, true, false}, {1104, false, true}, {1109, false, false}, {1103, true, false}};
  for (const auto& c : cases) {
    if (c.radio) dialog.ChooseRadio(c.radio);
    for (int id : inodeControls) EXPECT_EQ(dialog.Control(id)->isEnabled(), c.inode) << c.radio << " " << id;
    for (int id : sectorControls) EXPECT_EQ(dialog.Control(id)->isEnabled(), c.sector) << c.radio << " " << id;
  }
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("提取INODE"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.Control(1101))->text(), QStringLiteral("1"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.Control(1102))->text(), QStringLiteral("1"));
  // The loop ends on 1103, which leaves the sector boxes disabled, so their mode is chosen again
  // before they are filled.
  dialog.ChooseRadio(1104);
  qobject_cast<QLineEdit*>(dialog.Control(1032))->setText(QStringLiteral("4242"));
  qobject_cast<QLineEdit*>(dialog.Control(1033))->setText(QStringLiteral("1"));
  qobject_cast<QPushButton*>(dialog.Control(1099))->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Choice().choice, 1);
  EXPECT_EQ(dialog.Choice().firstSector, 4242u);
  EXPECT_EQ(dialog.Choice().sectorCount, 1u);
  EXPECT_EQ(dialog.Choice().firstInode, 1u);
}

class InodeEditorTest : public testing::WorkbenchTest {
 protected:
  // Ids cover both edit boxes and labels, so both casts are tried. Any other widget reads as an
  // empty string, which cannot match the non-empty texts expected below.
  static QString Text(const CInodeEditDlg& dialog, int id) {
    if (auto* box = qobject_cast<QLineEdit*>(dialog.Control(id))) return box->text();
    if (auto* label = qobject_cast<QLabel*>(dialog.Control(id))) return label->text();
    return {};
  }
  static void Type(CInodeEditDlg& dialog, int id, const QString& text) { dialog.Box(id)->setText(text); }
  // The id must belong to a QPushButton, since the cast result is used directly.
  static void Press(CInodeEditDlg& dialog, int id) { qobject_cast<QPushButton*>(dialog.Control(id))->click(); }
};

TEST_F(InodeEditorTest, ShowsTheInodeFieldByFieldAndWritesOnlyWhatChanged) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ExtVolume& volume = *view->tree().IdleVolume();
  CInodeEditDlg dialog(volume);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Inode节点编辑"));
  EXPECT_EQ(Text(dialog, 1030), QStringLiteral("1"));
  Press(dialog, 1109);  // "<" on inode 1 keeps it
  EXPECT_EQ(Text(dialog, 1030), QStringLiteral("1"));

  // The number is looked up by path, so the test does not depend on where the file landed in the
  // inode table.
  const std::uint32_t random = testing::FlsInode("keep/random.bin");
  Type(dialog, 1030, QString::number(random));
  Press(dialog, 1171);
  EXPECT_TRUE(dialog.ExtentLayoutShown());
  // Captions are checked along with values, because the labels also change with the layout. Times
  // carry no zero padding.
  const struct {
    int id;
    const char* text;
  } shown[] = {{1031, "8"},      {1032, "700000"}, {1033, "1970-1-1 0:0:0"}, {1034, "1"},
               {1036, "1"},      {1113, "62218"},  {1116, "0"},              {1134, "(对应extent结构)"},
               {1155, "block:"}, {1156, "uintn:"}, {1157, "start_hi:"},      {1158, "start_lo:"}};
  for (const auto& s : shown) EXPECT_EQ(Text(dialog, s.id).toStdString(), s.text) << s.id;

  // Every field shows its whole number.
  dialog.show();
  // Lets the pending layout work run, since widths measured before it would not be the final ones.
  QApplication::processEvents();
  // The id range has gaps and boxes hidden in this layout; both are skipped.
  for (int id = 1030; id <= 1133; ++id) {
    const QLineEdit* box = dialog.Box(id);
    if (!box || !box->isVisible()) continue;
    EXPECT_GE(box->contentsRect().width(), box->fontMetrics().horizontalAdvance(box->text()) + 4) << id;
  }
  dialog.hide();

  // Unedited: the very record on disk, its whole 256 bytes.
  const std::optional<InodeRecord> record = volume.ReadInode(InodeNumber(random));
  ASSERT_TRUE(record);
  Press(dialog, 1111);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Result().number, random);
  EXPECT_EQ(dialog.Result().image, record->bytes);

  // A size past 4 GiB goes in as 64 bits; type 0 writes mode 1; nothing else moves.
  Type(dialog, 1032, QStringLiteral("4294967297"));
  Type(dialog, 1031, QStringLiteral("0"));
  Press(dialog, 1111);
  // 4294967297 is 2^32 + 1, so the low half at offset 4 and the high half at offset 108 both
  // become 1. Starting from the record as read makes a change to any other byte fail the
  // comparison.
  std::vector<std::uint8_t> expected = record->bytes;
  PutLe16(expected, 0, 1);
  PutLe32(expected, 4, 1);
  PutLe32(expected, 108, 1);
  EXPECT_EQ(dialog.Result().image, expected);

  // ">" and "<" step; past the last group the fields read zero and the
  // extent layout stays.
  Press(dialog, 1064);
  EXPECT_EQ(Text(dialog, 1030), QString::number(random + 1));
  // Inode numbers start at 1, so the product is itself the last valid number and 5 more lies past
  // the last group.
  Type(dialog, 1030, QString::number(volume.fileSystem().inodesPerGroup() * volume.fileSystem().groupCount + 5));
  Press(dialog, 1064);
  EXPECT_EQ(Text(dialog, 1031), QStringLiteral("0"));
  EXPECT_EQ(Text(dialog, 1032), QStringLiteral("0"));
  EXPECT_TRUE(dialog.ExtentLayoutShown());
}

// A block-mapped inode (the resize inode of an ext4 with resize_inode)
// shows the fifteen pointers instead.
TEST_F(InodeEditorTest, ABlockMappedInodeShowsItsPointers) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ExtVolume& volume = *view->tree().IdleVolume();
  CInodeEditDlg dialog(volume);
  Type(dialog, 1030, QStringLiteral("7"));
  Press(dialog, 1171);
  const std::optional<InodeRecord> record = volume.ReadInode(InodeNumber(7));
  ASSERT_TRUE(record);
  const ByteReader reader(record->bytes);
  // Bit 0x80000 of the flags at offset 32 marks an extent-mapped inode. The pointer checks below
  // mean something only while it is clear.
  ASSERT_EQ(reader.Le32(32) & 0x80000u, 0u);
  EXPECT_FALSE(dialog.ExtentLayoutShown());
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Text(dialog, 1037 + i), QString::number(reader.Le32(40 + 4 * i))) << i;
  EXPECT_EQ(Text(dialog, 1147), QStringLiteral("间接块1："));
  // Box 1040 is pointer i = 3 of the run starting at 1037, so the edit lands at 40 + 4 * 3 = 52.
  Type(dialog, 1040, QStringLiteral("99"));
  Press(dialog, 1111);
  std::vector<std::uint8_t> expected = record->bytes;
  PutLe32(expected, 52, 99);
  EXPECT_EQ(dialog.Result().image, expected);
}

}  // namespace
}  // namespace ferrox
