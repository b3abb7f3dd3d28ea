// Opening and reloading the HEX and data files through the window's buttons.
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "window_fixture.h"

namespace quilmet::testing {
namespace {

using FileLoadTest = WindowTest;

const char kBadHex[] = ":10000000zz\n";

TEST_F(FileLoadTest, GoodHexShowsItsPathAndKeepsTheWriteButtonOffWhileDisconnected) {
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  EXPECT_TRUE(window->State().ProgramLoaded.load());
  EXPECT_GT(window->State().ProgramWordList.SlotCount(), 0);
  EXPECT_EQ(window->Edit2->text(), ExamplePath("blink.hex"));
  EXPECT_EQ(QString::fromLocal8Bit(window->State().ProgramPath.c_str()), ExamplePath("blink.hex"));
  EXPECT_FALSE(window->Button4->isEnabled());
  ASSERT_EQ(open_dialog.filters.size(), 1u);
  EXPECT_EQ(open_dialog.filters[0],
            QStringLiteral("intel HEX soubory (*.hex)|*.hex|všechny soubory (*.*)|*.*"));
}

TEST_F(FileLoadTest, BadHexStillReplacesThePathSoThatRetriesTheNewFile) {
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  const QString bad = WriteFile(QStringLiteral("bad.hex"), kBadHex);
  open_dialog.answers.push_back(bad);
  window->Button5Click();
  EXPECT_FALSE(window->State().ProgramLoaded.load());
  EXPECT_EQ(window->Edit2->text(), QStringLiteral(" "));
  EXPECT_FALSE(window->Button4->isEnabled());
  EXPECT_EQ(QString::fromLocal8Bit(window->State().ProgramPath.c_str()), bad);

  // "R" retries the new file: once it is mended on disk, it loads.
  QFile::remove(bad);
  QFile::copy(ExamplePath("blink.hex"), bad);
  window->Button7->click();
  EXPECT_TRUE(window->State().ProgramLoaded.load());
  EXPECT_EQ(window->Edit2->text(), bad);
}

TEST_F(FileLoadTest, BadHexWhileConnectedDisablesTheWriteButton) {
  Connect();
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  EXPECT_TRUE(window->Button4->isEnabled());
  open_dialog.answers.push_back(WriteFile(QStringLiteral("bad.hex"), kBadHex));
  window->Button5Click();
  EXPECT_FALSE(window->Button4->isEnabled());
}

TEST_F(FileLoadTest, DataFileThatFailsKeepsTheOldPathButDropsTheOldData) {
  open_dialog.answers.push_back(ExamplePath("sample.dat"));
  window->Button1Click();
  EXPECT_TRUE(window->State().DataLoaded.load());
  EXPECT_EQ(window->State().DataFileImage.element_count, 14u);
  EXPECT_EQ(window->Edit3->text(), ExamplePath("sample.dat"));

  // A count that promises more records than the file holds.
  open_dialog.answers.push_back(
      WriteFile(QStringLiteral("short.dat"), std::string("\x05\0\0\0\x03\0\0\0", 8)));
  window->Button1Click();
  EXPECT_FALSE(window->State().DataLoaded.load());
  EXPECT_EQ(window->State().DataFileImage.element_count, 0u);
  EXPECT_EQ(window->Edit3->text(), QStringLiteral(" "));
  EXPECT_EQ(QString::fromLocal8Bit(window->State().DataPath.c_str()), ExamplePath("sample.dat"));

  // "R" reloads the old file.
  window->Button9->click();
  EXPECT_TRUE(window->State().DataLoaded.load());
  EXPECT_EQ(window->State().DataFileImage.element_count, 14u);
}

TEST_F(FileLoadTest, CancelledDialogsChangeNothing) {
  window->Button5Click();
  window->Button1Click();
  window->Button11Click();
  EXPECT_STREQ(window->State().ProgramPath.c_str(), "_");
  EXPECT_STREQ(window->State().DataPath.c_str(), "_");
  EXPECT_STREQ(window->State().OutputPath.c_str(), "_");
  EXPECT_EQ(window->Edit2->text(), QString());
  EXPECT_FALSE(window->State().OutputChosen.load());
}

TEST_F(FileLoadTest, NamesThatAreNotUtf8SurviveAsBytes) {
  // A Latin-1 "é" as the file system holds it: not valid UTF-8. Such a name
  // reaches the window through a workspace file, byte for byte.
  const QByteArray raw_name = QFile::encodeName(folder.path()) + "/caf\xe9.hex";
  {
    QFile source(ExamplePath("blink.hex"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray contents = source.readAll();
    std::FILE* out = std::fopen(raw_name.constData(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(contents.constData(), 1, static_cast<size_t>(contents.size()), out);
    std::fclose(out);
  }
  ASSERT_TRUE(window->LoadProgramFile(raw_name.constData()));
  window->State().ProgramPath.Set(raw_name.toStdString());
  const QString workspace = folder.filePath(QStringLiteral("w.wks"));
  ASSERT_TRUE(window->SaveWorkspace(QFile::encodeName(workspace).constData()));

  TForm1 other(link);
  ASSERT_TRUE(other.LoadWorkspace(QFile::encodeName(workspace).constData()));
  EXPECT_TRUE(other.State().ProgramLoaded.load());
  EXPECT_EQ(QByteArray(other.State().ProgramPath.c_str()), raw_name);
  other.Button7->click();  // "R" reloads the same bytes
  EXPECT_TRUE(other.State().ProgramLoaded.load());
  std::remove(raw_name.constData());
}

TEST_F(FileLoadTest, ANameLongerThan511BytesNamesNoFile) {
  // Cut to 511 bytes it could name another file, which the read job would
  // overwrite; so it is not taken.
  const QString long_name =
      QStringLiteral("/") + QString(600, QLatin1Char('a')) + QStringLiteral(".dat");
  save_dialog.answers.push_back(long_name);
  window->Button11Click();
  EXPECT_FALSE(window->State().OutputPath.NamesFile());
  EXPECT_FALSE(window->State().OutputChosen.load());
  EXPECT_EQ(window->Edit7->text(), QStringLiteral(" "));
}

}  // namespace
}  // namespace quilmet::testing
