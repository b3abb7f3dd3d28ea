// The workspace menu: saving, loading, and the state of "Uložit prac. plochu".
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "window_fixture.h"

namespace quilmet::testing {
namespace {

using WorkspaceTest = WindowTest;

std::string StartWorkspaceBytes() {
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += std::string("\x01\0\0\0_", 5);
  bytes += std::string("\0\0\0", 3);
  bytes += std::string("\x01\0\0\0", 4);
  bytes += std::string("\x02\0\0\0", 4);
  bytes += std::string("\0\0\0\0", 4);
  bytes += std::string("\xFF\x1F\0\0", 4);
  return bytes;
}

std::string Counted(const std::string& text) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes + text;
}

std::string Int32(int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  return bytes;
}

TEST_F(WorkspaceTest, SavedRightAfterStartIs34Bytes) {
  const QString path = folder.filePath(QStringLiteral("start.wks"));
  save_dialog.answers.push_back(path);
  window->Saveworkspaceas1Click();
  EXPECT_EQ(ReadBytes(path), StartWorkspaceBytes());
  EXPECT_TRUE(window->SaveWorkSpace1->isEnabled());
  EXPECT_EQ(QString::fromLocal8Bit(window->State().WorkspacePath.c_str()), path);
  EXPECT_EQ(save_dialog.suffixes.back(), QStringLiteral("wks"));
  EXPECT_EQ(save_dialog.filters.back(), QStringLiteral("WorkSpace (*.wks)|*.wks"));
}

TEST_F(WorkspaceTest, LoadingTheStartWorkspaceShowsNoFilesAndTheStoredRange) {
  const QString path = WriteFile(QStringLiteral("start.wks"), StartWorkspaceBytes());
  window->ComboBox1->setCurrentIndex(5);
  open_dialog.answers.push_back(path);
  window->LoadWorkSpace1Click();
  EXPECT_EQ(window->Edit2->text(), QStringLiteral(" "));
  EXPECT_EQ(window->Edit3->text(), QStringLiteral(" "));
  EXPECT_EQ(window->Edit7->text(), QStringLiteral(" "));
  EXPECT_FALSE(window->State().ProgramLoaded.load());
  EXPECT_FALSE(window->State().DataLoaded.load());
  EXPECT_FALSE(window->State().OutputChosen.load());
  EXPECT_EQ(window->Edit5->text(), QStringLiteral("0"));
  EXPECT_EQ(window->Edit6->text(), QStringLiteral("8191"));
  EXPECT_EQ(window->ComboBox1->currentText(), QStringLiteral("COM2"));
  EXPECT_EQ(window->ComboBox2->currentText(), QStringLiteral("9600"));
  EXPECT_TRUE(window->SaveWorkSpace1->isEnabled());
  EXPECT_EQ(QString::fromLocal8Bit(window->State().WorkspacePath.c_str()), path);
}

TEST_F(WorkspaceTest, RoundTripRestoresFilesSettingsPortSpeedAndRange) {
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  open_dialog.answers.push_back(ExamplePath("sample.dat"));
  window->Button1Click();
  const QString output = folder.filePath(QStringLiteral("read.dat"));
  save_dialog.answers.push_back(output);
  window->Button11Click();
  window->CheckWriting1Click();
  window->CheckReading1Click();
  window->ComboBox1->setCurrentIndex(4);
  window->ComboBox2->setCurrentIndex(8);
  window->Edit6->setText(QStringLiteral("300"));
  window->Edit6Change();
  window->Edit5->setText(QStringLiteral("20"));
  window->Edit5Change();
  const QString path = folder.filePath(QStringLiteral("work.wks"));
  save_dialog.answers.push_back(path);
  window->Saveworkspaceas1Click();

  // A second window loads it.
  TForm1 other(link);
  ScriptedOpenDialog other_open;
  other.OpenDialog1 = &other_open;
  other_open.answers.push_back(path);
  other.LoadWorkSpace1Click();
  EXPECT_TRUE(other.State().ProgramLoaded.load());
  EXPECT_EQ(other.Edit2->text(), ExamplePath("blink.hex"));
  EXPECT_TRUE(other.State().DataLoaded.load());
  EXPECT_EQ(other.Edit3->text(), ExamplePath("sample.dat"));
  EXPECT_TRUE(other.State().OutputChosen.load());
  EXPECT_EQ(other.Edit7->text(), output);
  EXPECT_FALSE(other.AutomaticReadRefresh1->isChecked());
  EXPECT_TRUE(other.CheckWriting1->isChecked());
  EXPECT_TRUE(other.CheckReading1->isChecked());
  // The marks as the jobs read them.
  EXPECT_FALSE(other.State().AutomaticReadRefresh1Ticked.load());
  EXPECT_TRUE(other.State().CheckWriting1Ticked.load());
  EXPECT_TRUE(other.State().CheckReading1Ticked.load());
  EXPECT_EQ(other.ComboBox1->currentText(), QStringLiteral("COM5"));
  EXPECT_EQ(other.ComboBox2->currentText(), QStringLiteral("115200"));
  EXPECT_EQ(other.State().RangeFrom.load(), 20);
  EXPECT_EQ(other.State().RangeTo.load(), 300);
  EXPECT_EQ(other.Edit5->text(), QStringLiteral("20"));
  EXPECT_EQ(other.Edit6->text(), QStringLiteral("300"));
  // Not connected: the transfer buttons stay off.
  EXPECT_FALSE(other.Button4->isEnabled());
  EXPECT_FALSE(other.Button10->isEnabled());

  // Saved again by "Uložit prac. plochu", the file is the same.
  const std::string first = ReadBytes(path);
  other.SaveWorkSpace1Click();
  EXPECT_EQ(ReadBytes(path), first);
}

// "Přenos po slovech" goes into the workspace (one byte after the ten fields)
// and comes back checked, with the jobs going word by word.
TEST_F(WorkspaceTest, PerWordTransfersAreSavedAndLoaded) {
  window->WordByWord1Click();
  ASSERT_TRUE(window->State().ForcePerWord.load());
  const QString path = folder.filePath(QStringLiteral("per-word.wks"));
  save_dialog.answers.push_back(path);
  window->Saveworkspaceas1Click();
  EXPECT_EQ(ReadBytes(path).size(), 35u);

  TForm1 other(link);
  ScriptedOpenDialog other_open;
  other.OpenDialog1 = &other_open;
  other_open.answers.push_back(path);
  other.LoadWorkSpace1Click();
  EXPECT_TRUE(other.WordByWord1->isChecked());
  EXPECT_TRUE(other.State().ForcePerWord.load());

  // Unchecked, the workspace is the ten fields again.
  window->WordByWord1Click();
  window->SaveWorkSpace1Click();
  EXPECT_EQ(ReadBytes(path).size(), 34u);
  other_open.answers.push_back(path);
  other.LoadWorkSpace1Click();
  EXPECT_FALSE(other.WordByWord1->isChecked());
  EXPECT_FALSE(other.State().ForcePerWord.load());
}

TEST_F(WorkspaceTest, LoadingWhileConnectedEnablesWhatLoadsAndIsNamed) {
  const std::string hex = QFile::encodeName(ExamplePath("blink.hex")).toStdString();
  const QString path =
      WriteFile(QStringLiteral("c.wks"), Counted(hex) + Counted("missing.dat") +
                                             Counted("out.dat") + std::string("\0\0\0", 3) +
                                             Int32(1) + Int32(2) + Int32(0) + Int32(100));
  Connect();
  open_dialog.answers.push_back(path);
  window->LoadWorkSpace1Click();
  EXPECT_TRUE(window->Button4->isEnabled());
  EXPECT_FALSE(window->Button6->isEnabled());  // the data file does not exist
  EXPECT_TRUE(window->Button10->isEnabled());

  // A workspace without an output file turns reading off again.
  const QString no_output =
      WriteFile(QStringLiteral("n.wks"), Counted(hex) + Counted("_") + Counted("x") +
                                             std::string("\0\0\0", 3) + Int32(1) + Int32(2) +
                                             Int32(0) + Int32(100));
  open_dialog.answers.push_back(no_output);
  window->LoadWorkSpace1Click();
  EXPECT_FALSE(window->Button10->isEnabled());
  EXPECT_FALSE(window->State().OutputChosen.load());
  EXPECT_EQ(window->Edit7->text(), QStringLiteral(" "));
}

TEST_F(WorkspaceTest, BadFileFailsDisablesSaveAndKeepsWhatWasReadBeforeTheBadField) {
  save_dialog.answers.push_back(folder.filePath(QStringLiteral("first.wks")));
  window->Saveworkspaceas1Click();
  ASSERT_TRUE(window->SaveWorkSpace1->isEnabled());

  // The second string is 512 characters long: the load stops there.
  const QString bad =
      WriteFile(QStringLiteral("bad.wks"), Counted("new.hex") + Int32(512) + std::string(512, 'x'));
  open_dialog.answers.push_back(bad);
  window->LoadWorkSpace1Click();
  EXPECT_FALSE(window->SaveWorkSpace1->isEnabled());
  EXPECT_STREQ(window->State().ProgramPath.c_str(), "new.hex");
  EXPECT_STREQ(window->State().DataPath.c_str(), "_");
  EXPECT_EQ(QString::fromLocal8Bit(window->State().WorkspacePath.c_str()),
            folder.filePath(QStringLiteral("first.wks")));
  // Nothing of the later steps: the path field is not touched.
  EXPECT_EQ(window->Edit2->text(), QString());

  // "Uložit prac. plochu" does nothing while disabled.
  QFile::remove(folder.filePath(QStringLiteral("first.wks")));
  window->SaveWorkSpace1Click();
  EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("first.wks"))));
}

TEST_F(WorkspaceTest, IndexOutsideTheListsSelectsNoItem) {
  const QString path =
      WriteFile(QStringLiteral("i.wks"), Counted("_") + Counted("_") + Counted("_") +
                                             std::string("\0\0\0", 3) + Int32(9) + Int32(-1) +
                                             Int32(0) + Int32(10));
  open_dialog.answers.push_back(path);
  window->LoadWorkSpace1Click();
  EXPECT_EQ(window->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(window->ComboBox2->currentIndex(), -1);
}

TEST_F(WorkspaceTest, SaveThatCannotCreateTheFileDisablesSave) {
  const QString path = folder.filePath(QStringLiteral("no/such/folder/w.wks"));
  save_dialog.answers.push_back(path);
  window->Saveworkspaceas1Click();
  EXPECT_FALSE(window->SaveWorkSpace1->isEnabled());
  EXPECT_EQ(QString::fromLocal8Bit(window->State().WorkspacePath.c_str()), path);
}

TEST_F(WorkspaceTest, SaveAsReplacesAnExistingFileWithoutAsking) {
  const QString path = WriteFile(QStringLiteral("old.wks"), std::string(100, 'x'));
  save_dialog.answers.push_back(path);
  window->Saveworkspaceas1Click();
  EXPECT_EQ(ReadBytes(path), StartWorkspaceBytes());
}

}  // namespace
}  // namespace quilmet::testing
