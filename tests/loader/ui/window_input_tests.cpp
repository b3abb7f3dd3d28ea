// Hostile input through the main window's own loads: names and files that
// cannot be used give the window's failed-load signs, and nothing else the
// window holds, nor any file on disk, is lost. Names too long for the window's
// path buffers must never make it read or write a different file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "support/little_endian.h"
#include "support/scratch_folder.h"
#include "ui/main_window.h"
#include "window_fixture.h"

namespace quilmet::reliability {
namespace {

using test_support::Counted;
using test_support::ReadBytes;
using test_support::ScratchFolder;
using test_support::WriteBytes;
using test_support::Le32;

std::string WorkspaceBytes(const std::string& hex, const std::string& data, int32_t from,
                           int32_t to) {
  return Counted(hex) + Counted(data) + Counted("_") + std::string("\x00\x00\x00", 3) + Le32(1) +
         Le32(2) + Le32(static_cast<uint32_t>(from)) + Le32(static_cast<uint32_t>(to));
}

const std::string kHex = ":0400000001020304F2\r\n:00000001FF\r\n";   // 0x0201, 0x0403
const std::string kOtherHex = ":020000000A0BE9\r\n:00000001FF\r\n";  // 0x0B0A
const std::string kData = Le32(2) + Le32(0x10) + Le32(0x1234) + Le32(0x1E05) + Le32(0x41);

QString Name(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// A path of exactly `length` bytes in `folder`, through 200-byte folder names.
std::string PathOfLength(const ScratchFolder& folder, size_t length, char last_fill = 'f') {
  std::string path = folder.Path("");
  path.pop_back();
  while (length > path.size() + 1 + 255) {
    path += "/" + std::string(200, 'd');
    mkdir(path.c_str(), 0700);
  }
  return path + "/" + std::string(length - path.size() - 1, last_fill);
}

// The window of the window tests, with its files in a scratch folder and every
// question the window asks answered Cancel.
class WindowInputTest : public testing::WindowTest {
 protected:
  // Files on disk, named by their bytes as the test wrote them.
  using WindowTest::ReadBytes;
  static std::string ReadBytes(const std::string& path) { return reliability::ReadBytes(path); }

  // A good HEX file and a good data file, loaded through their buttons.
  void LoadGoodFiles() {
    good_hex = scratch.Path("good.hex");
    good_dat = scratch.Path("good.dat");
    ASSERT_TRUE(WriteBytes(good_hex, kHex));
    ASSERT_TRUE(WriteBytes(good_dat, kData));
    open_dialog.answers = {Name(good_hex)};
    window->Button5Click();
    open_dialog.answers = {Name(good_dat)};
    window->Button1Click();
    ASSERT_TRUE(window->State().ProgramLoaded.load());
    ASSERT_TRUE(window->State().DataLoaded.load());
  }

  void ExpectProgramStillLoaded() {
    EXPECT_TRUE(window->State().ProgramLoaded.load());
    EXPECT_EQ(window->State().ProgramWordList.SlotCount(), 4);
    EXPECT_EQ(window->Edit2->text(), Name(good_hex));
  }
  void ExpectDataStillLoaded() {
    EXPECT_TRUE(window->State().DataLoaded.load());
    EXPECT_EQ(window->State().DataFileImage.element_count, 4u);
    EXPECT_EQ(window->Edit3->text(), Name(good_dat));
  }
  void ExpectFilesOnDiskIntact() {
    EXPECT_EQ(ReadBytes(good_hex), kHex);
    EXPECT_EQ(ReadBytes(good_dat), kData);
  }

  ScratchFolder scratch;
  std::string good_hex;
  std::string good_dat;
};

// ---- Files that cannot be used --------------------------------------------

enum class Load { Program, Data, Workspace };

struct LoadCase {
  const char* name;
  Load load;
  // Makes the hostile file in the folder and returns its name.
  std::function<std::string(const ScratchFolder&)> make;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileWindowLoads : public WindowInputTest,
                           public ::testing::WithParamInterface<LoadCase> {};

TEST_P(HostileWindowLoads, FailLikeAnyBadFileAndKeepEverythingElse) {
  const LoadCase& c = GetParam();
  ASSERT_TRUE(scratch.ok());
  LoadGoodFiles();
  const std::string path = c.make(scratch);
  open_dialog.answers = {Name(path)};
  switch (c.load) {
    case Load::Program:
      window->Button5Click();
      EXPECT_FALSE(window->State().ProgramLoaded.load());
      EXPECT_EQ(window->Edit2->text(), QStringLiteral(" "));
      ExpectDataStillLoaded();
      break;
    case Load::Data:
      window->Button1Click();
      EXPECT_FALSE(window->State().DataLoaded.load());
      EXPECT_EQ(window->Edit3->text(), QStringLiteral(" "));
      ExpectProgramStillLoaded();
      break;
    case Load::Workspace:
      window->LoadWorkSpace1Click();
      EXPECT_FALSE(window->SaveWorkSpace1->isEnabled());
      ExpectProgramStillLoaded();
      ExpectDataStillLoaded();
      break;
  }
  ExpectFilesOnDiskIntact();
}

std::string Written(const std::string& path, const std::string& bytes) {
  WriteBytes(path, bytes);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileWindowLoads,
    ::testing::Values(
        LoadCase{"HexMissing", Load::Program,
                 [](const ScratchFolder& f) { return f.Path("none.hex"); }},
        LoadCase{"HexFolder", Load::Program,
                 [](const ScratchFolder& f) {
                   mkdir(f.Path("dir.hex").c_str(), 0700);
                   return f.Path("dir.hex");
                 }},
        LoadCase{"HexGigabyteOnOneLine", Load::Program,
                 [](const ScratchFolder& f) {
                   const std::string p = Written(f.Path("huge.hex"), ":0400000001020304F2");
                   truncate(p.c_str(), 1LL << 30);
                   return p;
                 }},
        LoadCase{"HexDevZero", Load::Program,
                 [](const ScratchFolder&) { return std::string("/dev/zero"); }},
        LoadCase{"HexNameTooLongForTheSystem", Load::Program,
                 [](const ScratchFolder& f) { return f.Path(std::string(5000, 'n')); }},
        LoadCase{"DataAllOnesCount", Load::Data,
                 [](const ScratchFolder& f) {
                   return Written(f.Path("ones.dat"), Le32(0xFFFFFFFF) + Le32(0x10) + Le32(1));
                 }},
        LoadCase{"DataHalfAPair", Load::Data,
                 [](const ScratchFolder& f) {
                   return Written(f.Path("half.dat"), Le32(1) + Le32(0x10));
                 }},
        LoadCase{"DataFolder", Load::Data, [](const ScratchFolder& f) { return f.Path(""); }},
        LoadCase{"WorkspaceLength512", Load::Workspace,
                 [](const ScratchFolder& f) {
                   return Written(f.Path("bad.wks"), Le32(512) + std::string(512, 'x'));
                 }},
        LoadCase{"WorkspaceLengthAllOnes", Load::Workspace,
                 [](const ScratchFolder& f) {
                   return Written(f.Path("bad.wks"), Le32(0xFFFFFFFF) + "abc");
                 }},
        LoadCase{"WorkspaceFolder", Load::Workspace,
                 [](const ScratchFolder& f) { return f.Path(""); }}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// ---- A workspace's range -----------------------------------------------------

TEST_F(WindowInputTest, AWorkspaceWithAHugeRangeLoadsButTheReadIsRefused) {
  ASSERT_TRUE(scratch.ok());
  LoadGoodFiles();
  const std::string workspace = scratch.Path("range.wks");
  ASSERT_TRUE(WriteBytes(workspace, WorkspaceBytes(good_hex, good_dat, -7, 2000000000)));
  ASSERT_TRUE(window->LoadWorkspace(workspace.c_str()));
  EXPECT_EQ(window->Edit5->text(), QStringLiteral("-7"));
  EXPECT_EQ(window->Edit6->text(), QStringLiteral("2000000000"));

  const std::string output = Written(scratch.Path("earlier.dat"), kData);
  save_dialog.answers = {Name(output)};
  window->Button11Click();
  ClickAndWait(window->Button2);
  ASSERT_TRUE(window->State().LoaderConnected.load());
  board.ClearLogs();
  ClickAndWait(window->Button10);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("neplatný rozsah adres"));
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_EQ(ReadBytes(output), kData);
}

// ---- Names longer than the window keeps ----------------------------------------

// The window keeps 511 bytes of a name. A longer name whose first 511 bytes
// name another file must not make a reload read that other file.
TEST_F(WindowInputTest, AHexNameTooLongToKeepNeverReloadsAnotherFile) {
  ASSERT_TRUE(scratch.ok());
  const std::string chosen = PathOfLength(scratch, 600);
  const std::string cut = chosen.substr(0, 511);
  ASSERT_TRUE(WriteBytes(chosen, kHex));
  ASSERT_TRUE(WriteBytes(cut, kOtherHex));
  open_dialog.answers = {Name(chosen)};
  window->Button5Click();
  window->Button7Click();  // "R"
  const ProgramWordList& list = window->State().ProgramWordList;
  // Either the chosen file or nothing: never the other file's single word.
  EXPECT_NE(list.SlotCount(), 2);
  EXPECT_EQ(ReadBytes(cut), kOtherHex);
}

// Likewise an output name: the read job must not write the other file.
TEST_F(WindowInputTest, AnOutputNameTooLongToKeepNeverOverwritesAnotherFile) {
  ASSERT_TRUE(scratch.ok());
  const std::string chosen = PathOfLength(scratch, 600);
  const std::string cut = chosen.substr(0, 511);
  ASSERT_TRUE(WriteBytes(cut, kData));  // a file the user keeps
  ClickAndWait(window->Button2);
  ASSERT_TRUE(window->State().LoaderConnected.load());
  window->State().RangeFrom = 3;
  window->State().RangeTo = 5;
  save_dialog.answers = {Name(chosen)};
  window->Button11Click();
  if (window->Button10->isEnabled()) {
    ClickAndWait(window->Button10);
  }
  EXPECT_EQ(ReadBytes(cut), kData);
}

// And a workspace saved under such a name.
TEST_F(WindowInputTest, AWorkspaceNameTooLongToKeepNeverOverwritesAnotherFile) {
  ASSERT_TRUE(scratch.ok());
  const std::string chosen = PathOfLength(scratch, 600);
  const std::string cut = chosen.substr(0, 511);
  ASSERT_TRUE(WriteBytes(cut, kData));
  save_dialog.answers = {Name(chosen)};
  window->Saveworkspaceas1Click();
  window->SaveWorkSpace1Click();
  EXPECT_EQ(ReadBytes(cut), kData);
}

}  // namespace
}  // namespace quilmet::reliability

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
