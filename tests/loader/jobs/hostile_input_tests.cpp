// Hostile input on the paths a user controls: the names given to quilmet's
// readers (long, not UTF-8, a folder, a device, a pipe) and the contents
// (lengths and counts that lie, a gigabyte on one line), and a workspace whose
// read range the read job must refuse. Each gets a clear result quickly; files
// on disk are never changed by reading them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "answering_view.h"
#include "support/fifo_writer.h"
#include "bootloader/simulated_channel.h"
#include "images/data_file.h"
#include "images/hex_reader.h"
#include "images/workspace_file.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "scratch_files.h"
#include "support/little_endian.h"

namespace quilmet::reliability {
namespace {

constexpr long long kGigabyte = 1LL << 30;

using test_support::Counted;
using test_support::Le32;

// A workspace file's bytes, with the range given.
std::string WorkspaceBytes(const std::string& hex, int32_t from, int32_t to) {
  return Counted(hex) + Counted("_") + Counted("/tmp/out.dat") + std::string("\x01\x01\x00", 3) +
         Le32(1) + Le32(2) + Le32(static_cast<uint32_t>(from)) + Le32(static_cast<uint32_t>(to));
}

const std::string kHex = ":0400000001020304F2\r\n:00000001FF\r\n";  // words 0x0201, 0x0403
const std::string kData = Le32(2) + Le32(0x10) + Le32(0x1234) + Le32(0x1E05) + Le32(0x41);
const std::string kWorkspace = WorkspaceBytes("/tmp/a.hex", 5, 20);

using test_support::FifoWriter;

// ---- Names ---------------------------------------------------------------

enum class Name {
  Plain,
  Length511,
  Length600,
  Length5000,
  NotUtf8,
  Folder,
  Missing,
  DevZero,
  Fifo
};

const char* NameText(Name name) {
  switch (name) {
    case Name::Plain:
      return "Plain";
    case Name::Length511:
      return "Length511";
    case Name::Length600:
      return "Length600";
    case Name::Length5000:
      return "Length5000";
    case Name::NotUtf8:
      return "NotUtf8";
    case Name::Folder:
      return "Folder";
    case Name::Missing:
      return "Missing";
    case Name::DevZero:
      return "DevZero";
    case Name::Fifo:
      return "Fifo";
  }
  return "?";
}

// A path of exactly `length` characters inside `folder`, through folders of
// 200-character names (one name may not exceed 255); the folders are made.
std::string PathOfLength(const ScratchFolder& folder, size_t length) {
  std::string path = folder.Path("");
  path.pop_back();  // no trailing '/'
  while (length > path.size() + 1 + 255) {
    path += "/" + std::string(200, 'd');
    mkdir(path.c_str(), 0700);
  }
  const size_t last = length - path.size() - 1;
  return path + "/" + std::string(last, 'f');
}

struct NameCase {
  Name name;
  bool hex_ok;
  bool data_ok;
  bool workspace_ok;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << NameText(c.name);
}

class HostileNames : public ::testing::TestWithParam<NameCase> {
 protected:
  // A path of the given kind holding `contents` where the kind can hold any.
  std::string Make(Name name, const std::string& contents) {
    switch (name) {
      case Name::Plain:
        break;
      case Name::Length511:
        return Written(PathOfLength(folder_, 511), contents);
      case Name::Length600:
        return Written(PathOfLength(folder_, 600), contents);
      case Name::Length5000:
        return folder_.Path(std::string(5000, 'n'));
      case Name::NotUtf8:
        return Written(folder_.Path("\xff\xfe\x80\xc3(.x"), contents);
      case Name::Folder:
        return folder_.Path("");
      case Name::Missing:
        return folder_.Path("missing");
      case Name::DevZero:
        return "/dev/zero";
      case Name::Fifo:
        fifo_ = std::make_unique<FifoWriter>(folder_.Path("fifo"), contents, '\n', contents.size());
        // Without a writer a reader would wait for one for ever.
        if (!fifo_->ok()) return folder_.Path("missing");
        return fifo_->path();
    }
    return Written(folder_.Path("plain"), contents);
  }
  std::string Written(const std::string& path, const std::string& contents) {
    EXPECT_TRUE(WriteBytes(path, contents)) << path.size();
    return path;
  }

  ScratchFolder folder_;
  std::unique_ptr<FifoWriter> fifo_;
};

TEST_P(HostileNames, EachReaderGivesAClearResult) {
  const NameCase& c = GetParam();
  ASSERT_TRUE(folder_.ok());
  {
    ProgramWordList list;
    const std::string path = Make(c.name, kHex);
    EXPECT_EQ(ReadHexFile(list, path.c_str()), c.hex_ok) << "HEX";
    EXPECT_EQ(list.SlotCount(), c.hex_ok ? 4 : 0);
    fifo_.reset();
  }
  {
    DataFileImage image;
    const std::string path = Make(c.name, kData);
    const bool ok = ReadDataFile(image, path.c_str());
    EXPECT_EQ(ok, c.data_ok) << "data";
    // /dev/zero announces no records: an empty image, not an error.
    const uint32_t expected = !ok ? 0 : c.name == Name::DevZero ? 0 : 4;
    EXPECT_EQ(image.element_count, expected);
    fifo_.reset();
  }
  {
    WorkspaceFields fields;
    const std::string path = Make(c.name, kWorkspace);
    EXPECT_EQ(ReadWorkspaceFile(path.c_str(), fields), c.workspace_ok) << "workspace";
    if (c.workspace_ok && c.name != Name::DevZero) {
      EXPECT_STREQ(fields.program_path.c_str(), "/tmp/a.hex");
      EXPECT_EQ(fields.range_to, 20);
    }
    if (!c.workspace_ok) {
      EXPECT_STREQ(fields.program_path.c_str(), "_");
      EXPECT_EQ(fields.range_to, 8191);
    }
    fifo_.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HostileNames,
    ::testing::Values(
        NameCase{Name::Plain, true, true, true}, NameCase{Name::Length511, true, true, true},
        // Longer than the window keeps, but a name the system takes.
        NameCase{Name::Length600, true, true, true},
        NameCase{Name::Length5000, false, false, false}, NameCase{Name::NotUtf8, true, true, true},
        NameCase{Name::Folder, false, false, false}, NameCase{Name::Missing, false, false, false},
        // Endless zero bytes: a HEX token that is no record; a data
        // file of no records; a workspace of empty fields.
        NameCase{Name::DevZero, false, true, true}, NameCase{Name::Fifo, true, true, true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return NameText(info.param.name); });

// ---- Contents ------------------------------------------------------------

TEST(HostileHex, AGigabyteOnOneLineStopsAtTheFirstBadToken) {
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  // A sparse file: one good record, then a gigabyte of zero bytes, no line end.
  const std::string path = folder.Path("huge.hex");
  ASSERT_TRUE(WriteBytes(path, ":0400000001020304F2"));
  ASSERT_EQ(truncate(path.c_str(), kGigabyte), 0);
  ProgramWordList list;
  EXPECT_FALSE(ReadHexFile(list, path.c_str()));
  EXPECT_EQ(list.SlotCount(), 4);  // the words before the bad token stay
}

TEST(HostileHex, AGigabyteStreamOfDigitsIsReadOnlyAsFarAsTheFirstToken) {
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  FifoWriter fifo(folder.Path("stream.hex"), ":0400000001020304F2", 'A', kGigabyte);
  ASSERT_TRUE(fifo.ok());
  ProgramWordList list;
  HexReadError error;
  EXPECT_FALSE(ReadHexFile(list, fifo.path().c_str(), error));
  EXPECT_EQ(list.SlotCount(), 0);  // the record runs on into the digits: bad checksum
  EXPECT_EQ(error.kind, HexReadError::Kind::BadRecord);
  EXPECT_EQ(error.line, 1);
  EXPECT_EQ(error.record.size(), 255u);  // the first token, as long as a token may be
  // The reader stopped there: the writer got no further than what the pipe and
  // the reader's buffer hold before it found its reader gone.
  fifo.Join();
  EXPECT_LT(fifo.written(), 4LL * 1024 * 1024);
}

struct DataCase {
  const char* name;
  std::string bytes;
  bool ok;
  uint32_t elements;
};

void PrintTo(const DataCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileData : public ::testing::TestWithParam<DataCase> {};

TEST_P(HostileData, CountsThatLieAreRefused) {
  const DataCase& c = GetParam();
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.Path("d.dat");
  ASSERT_TRUE(WriteBytes(path, c.bytes));
  DataFileImage image;
  EXPECT_EQ(ReadDataFile(image, path.c_str()), c.ok);
  EXPECT_EQ(image.element_count, c.elements);
  EXPECT_EQ(image.elements != nullptr, c.ok);
  EXPECT_EQ(ReadBytes(path), c.bytes);  // reading never changes the file
}

INSTANTIATE_TEST_SUITE_P(
    Counts, HostileData,
    ::testing::Values(
        DataCase{"AllOnes", Le32(0xFFFFFFFF) + Le32(0x10) + Le32(1) + Le32(0x11) + Le32(2), false,
                 0},
        DataCase{"TwoToThe31", Le32(0x80000000) + Le32(0x10) + Le32(1), false, 0},
        DataCase{"LargestThatFits", Le32(0x7FFFFFFF) + Le32(0x10) + Le32(1), false, 0},
        DataCase{"HalfAPair", Le32(2) + Le32(0x10) + Le32(1) + Le32(0x11), false, 0},
        DataCase{"ThreeBytes", std::string("\x01\x00\x00", 3), false, 0},
        DataCase{"Empty", "", false, 0}, DataCase{"NoRecords", Le32(0), true, 0},
        DataCase{"TrailingBytesAreIgnored", kData + "junk", true, 4}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

TEST(HostileData, AStreamAnnouncingAllOnesIsRefusedAtOnce) {
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  FifoWriter fifo(folder.Path("stream.dat"), Le32(0xFFFFFFFF), '\0', kGigabyte);
  ASSERT_TRUE(fifo.ok());
  DataFileImage image;
  EXPECT_FALSE(ReadDataFile(image, fifo.path().c_str()));
  EXPECT_EQ(image.element_count, 0u);
}

struct WorkspaceCase {
  const char* name;
  std::string bytes;
  bool ok;
  const char* program_path;  // after the read
  const char* data_path;
};

void PrintTo(const WorkspaceCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileWorkspace : public ::testing::TestWithParam<WorkspaceCase> {};

TEST_P(HostileWorkspace, BadLengthsStopTheLoadAndKeepTheRest) {
  const WorkspaceCase& c = GetParam();
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.Path("w.wks");
  ASSERT_TRUE(WriteBytes(path, c.bytes));
  WorkspaceFields fields;
  fields.data_path.Set("/kept/data.dat");
  fields.check_writing = true;
  EXPECT_EQ(ReadWorkspaceFile(path.c_str(), fields), c.ok);
  EXPECT_STREQ(fields.program_path.c_str(), c.program_path);
  EXPECT_STREQ(fields.data_path.c_str(), c.data_path);
  if (!c.ok) {
    EXPECT_TRUE(fields.check_writing);  // the marks are applied only from a whole file
    EXPECT_EQ(fields.port_index, 1);
  }
  EXPECT_EQ(ReadBytes(path), c.bytes);
}

const std::string kGoodFirst = Counted("/first.hex");

INSTANTIATE_TEST_SUITE_P(
    Lengths, HostileWorkspace,
    ::testing::Values(WorkspaceCase{"Length512", kGoodFirst + Le32(512) + std::string(512, 'x'),
                                    false, "/first.hex", "/kept/data.dat"},
                      WorkspaceCase{"LengthAllOnes", kGoodFirst + Le32(0xFFFFFFFF) + "abc", false,
                                    "/first.hex", "/kept/data.dat"},
                      WorkspaceCase{"LengthTwoToThe31", kGoodFirst + Le32(0x80000000) + "abc",
                                    false, "/first.hex", "/kept/data.dat"},
                      WorkspaceCase{"Length511ButFileEnds", kGoodFirst + Le32(511) + "short", false,
                                    "/first.hex", "/kept/data.dat"},
                      WorkspaceCase{"FirstLengthBad", Le32(100000) + kGoodFirst, false, "_",
                                    "/kept/data.dat"},
                      WorkspaceCase{"EndsInTheRange", WorkspaceBytes("/a.hex", 0, 10).substr(0, 48),
                                    false, "/a.hex", "_"},
                      // Bytes that are no UTF-8 and an embedded NUL are kept as they come.
                      WorkspaceCase{"RawBytes", WorkspaceBytes("/\xff\xfe.hex", 0, 10), true,
                                    "/\xff\xfe.hex", "_"}),
    [](const ::testing::TestParamInfo<WorkspaceCase>& info) {
      return std::string(info.param.name);
    });

// ---- A workspace's range in the read job ------------------------------------

struct RangeCase {
  const char* name;
  int32_t from;
  int32_t to;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(HostileRange, TheReadJobRefusesItAndLeavesTheOutputFileAlone) {
  const RangeCase& c = GetParam();
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string workspace = folder.Path("range.wks");
  ASSERT_TRUE(WriteBytes(workspace, WorkspaceBytes("/a.hex", c.from, c.to)));
  WorkspaceFields fields;
  ASSERT_TRUE(ReadWorkspaceFile(workspace.c_str(), fields));
  ASSERT_EQ(fields.range_from, c.from);
  ASSERT_EQ(fields.range_to, c.to);

  // An output file from an earlier read, which a refused read must not touch.
  const std::string output = folder.Path("earlier.dat");
  ASSERT_TRUE(WriteBytes(output, kData));

  bootloader_sim::SimulatedBootloaderBoard board;
  BootloaderLink link{board.channel(), board.clock()};
  ASSERT_TRUE(link.OpenPort(2, 9600));
  ASSERT_TRUE(link.LoaderCall([] { return false; }));
  board.ClearLogs();
  WindowState state;
  state.RangeFrom = fields.range_from;
  state.RangeTo = fields.range_to;
  state.OutputPath.Set(output);
  state.OutputChosen = true;
  state.LoaderConnected = true;
  AnsweringView view;
  JobFlags flags;
  JobContext context{link, view, state, flags};
  RunJobFrame(context, DataReadJob);

  EXPECT_EQ(view.LastStatus(), "neplatný rozsah adres");
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_EQ(ReadBytes(output), kData);
  EXPECT_EQ(view.freezes(), view.restores());
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, HostileRange,
    ::testing::Values(RangeCase{"Reversed", 100, 5}, RangeCase{"NegativeStart", -1, 10},
                      RangeCase{"PastTheMap", 0, 0x10000}, RangeCase{"Huge", 0, INT32_MAX},
                      RangeCase{"Everything", INT32_MIN, INT32_MAX},
                      RangeCase{"BothNegative", -20, -10}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// ---- Output that cannot be written ----------------------------------------

TEST(HostileOutput, TheReadJobReportsAnOutputThatTakesNothing) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  bootloader_sim::SimulatedBootloaderBoard board;
  BootloaderLink link{board.channel(), board.clock()};
  ASSERT_TRUE(link.OpenPort(2, 9600));
  ASSERT_TRUE(link.LoaderCall([] { return false; }));
  WindowState state;
  state.RangeFrom = 3;
  state.RangeTo = 40;
  state.OutputPath.Set("/dev/full");
  AnsweringView view;
  JobFlags flags;
  JobContext context{link, view, state, flags};
  RunJobFrame(context, DataReadJob);
  EXPECT_EQ(view.LastStatus(), "chyba zápisu výstupního souboru");
}

TEST(HostileOutput, SavingAWorkspaceToADeviceThatTakesNothingFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(WriteWorkspaceFile("/dev/full", WorkspaceFields{}));
}

}  // namespace
}  // namespace quilmet::reliability
