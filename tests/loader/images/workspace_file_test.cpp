#include "images/workspace_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace quilmet {
namespace {

using Bytes = std::vector<unsigned char>;

// The file a window saves right after start.
const Bytes kStartWorkspace = {0x01, 0x00, 0x00, 0x00, '_',  0x01, 0x00, 0x00, 0x00,
                               '_',  0x01, 0x00, 0x00, 0x00, '_',  0x00, 0x00, 0x00,
                               0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0xFF, 0x1F, 0x00, 0x00};

WorkspaceFields SampleFields() {
  WorkspaceFields f;
  f.program_path.Set("/home/pavel/blink.hex");
  f.data_path.Set("ee.dat");
  f.output_path.Set("/tmp/čtení.dat");
  f.auto_refresh = true;
  f.check_writing = false;
  f.check_reading = true;
  f.port_index = 8;
  f.speed_index = 10;
  f.range_from = 0x1E00;
  f.range_to = 0x1EFF;
  return f;
}

void ExpectSame(const WorkspaceFields& a, const WorkspaceFields& b) {
  EXPECT_STREQ(a.program_path.c_str(), b.program_path.c_str());
  EXPECT_STREQ(a.data_path.c_str(), b.data_path.c_str());
  EXPECT_STREQ(a.output_path.c_str(), b.output_path.c_str());
  EXPECT_EQ(a.auto_refresh, b.auto_refresh);
  EXPECT_EQ(a.check_writing, b.check_writing);
  EXPECT_EQ(a.check_reading, b.check_reading);
  EXPECT_EQ(a.port_index, b.port_index);
  EXPECT_EQ(a.speed_index, b.speed_index);
  EXPECT_EQ(a.range_from, b.range_from);
  EXPECT_EQ(a.range_to, b.range_to);
}

class Workspace : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_;
};

TEST_F(Workspace, StartStateSavesAs34Bytes) {
  const std::string path = scratch_.FreshName("start");
  ASSERT_TRUE(WriteWorkspaceFile(path.c_str(), WorkspaceFields{}));
  EXPECT_EQ(testing::ReadAllBytes(path), kStartWorkspace);
}

TEST_F(Workspace, ReadsBackWhatWasWritten) {
  const std::string path = scratch_.FreshName("sample");
  ASSERT_TRUE(WriteWorkspaceFile(path.c_str(), SampleFields()));
  EXPECT_EQ(testing::ReadAllBytes(path).size(), 31u + 21u + 6u + 16u);
  WorkspaceFields read;
  ASSERT_TRUE(ReadWorkspaceFile(path.c_str(), read));
  ExpectSame(read, SampleFields());

  ASSERT_TRUE(ReadWorkspaceFile(scratch_.File(kStartWorkspace).c_str(), read));
  ExpectSame(read, WorkspaceFields{});
}

// The per-word switch: one byte after the ten fields, written only when set;
// a file without it (every other loader's) reads as off.
TEST_F(Workspace, PerWordIsOneOptionalByteAfterTheTenFields) {
  WorkspaceFields per_word;
  per_word.per_word = true;
  const std::string path = scratch_.FreshName("per-word");
  ASSERT_TRUE(WriteWorkspaceFile(path.c_str(), per_word));
  Bytes expected = kStartWorkspace;
  expected.push_back(0x01);
  EXPECT_EQ(testing::ReadAllBytes(path), expected);

  WorkspaceFields read;
  ASSERT_TRUE(ReadWorkspaceFile(path.c_str(), read));
  EXPECT_TRUE(read.per_word);
  ExpectSame(read, WorkspaceFields{});
  ASSERT_TRUE(ReadWorkspaceFile(scratch_.File(kStartWorkspace).c_str(), read));
  EXPECT_FALSE(read.per_word);
  expected.back() = 0x00;
  ASSERT_TRUE(ReadWorkspaceFile(scratch_.File(expected).c_str(), read));
  EXPECT_FALSE(read.per_word);
}

TEST_F(Workspace, SavingReplacesAnExistingFile) {
  const std::string path = scratch_.File(std::string(200, 'z'));
  ASSERT_TRUE(WriteWorkspaceFile(path.c_str(), WorkspaceFields{}));
  EXPECT_EQ(testing::ReadAllBytes(path), kStartWorkspace);
}

TEST_F(Workspace, SavingFailsWhenTheFileCannotBeCreatedOrWritten) {
  EXPECT_FALSE(WriteWorkspaceFile(scratch_.path().c_str(), WorkspaceFields{}));
  EXPECT_FALSE(WriteWorkspaceFile((scratch_.path() + "/none/x.wks").c_str(), WorkspaceFields{}));
  // A full disk must not pass for a saved workspace.
  EXPECT_FALSE(WriteWorkspaceFile("/dev/full", WorkspaceFields{}));
}

TEST_F(Workspace, AnyNonZeroMarkByteIsChecked) {
  Bytes bytes = kStartWorkspace;
  bytes[15] = 0x02;
  bytes[16] = 0xFF;
  bytes[17] = 0x00;
  WorkspaceFields read;
  ASSERT_TRUE(ReadWorkspaceFile(scratch_.File(bytes).c_str(), read));
  EXPECT_TRUE(read.auto_refresh);
  EXPECT_TRUE(read.check_writing);
  EXPECT_FALSE(read.check_reading);
}

TEST_F(Workspace, UnopenableFileChangesNothing) {
  for (const std::string& path : {scratch_.FreshName("missing"), scratch_.path()}) {
    WorkspaceFields fields = SampleFields();
    EXPECT_FALSE(ReadWorkspaceFile(path.c_str(), fields)) << path;
    ExpectSame(fields, SampleFields());
  }
}

// A file cut at a given length: the fields read before the cut keep their new
// values; the check marks and the indices change only when all ten were read.
struct PartialCase {
  size_t length;
  int paths_read;  // how many of the three paths were replaced
  bool range_from_read;
};

void PrintTo(const PartialCase& c, std::ostream* os) {
  *os << "cut_at_" << c.length;
}

class WorkspacePartialLoad : public Workspace, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(WorkspacePartialLoad, KeepsWhatCameBeforeTheBadField) {
  const PartialCase& c = GetParam();
  const Bytes bytes(kStartWorkspace.begin(), kStartWorkspace.begin() + c.length);
  WorkspaceFields fields = SampleFields();
  EXPECT_FALSE(ReadWorkspaceFile(scratch_.File(bytes).c_str(), fields));

  WorkspaceFields expected = SampleFields();
  if (c.paths_read >= 1) expected.program_path.Set("_");
  if (c.paths_read >= 2) expected.data_path.Set("_");
  if (c.paths_read >= 3) expected.output_path.Set("_");
  if (c.range_from_read) expected.range_from = 0;
  ExpectSame(fields, expected);
}

INSTANTIATE_TEST_SUITE_P(Cuts, WorkspacePartialLoad,
                         ::testing::Values(PartialCase{0, 0, false}, PartialCase{3, 0, false},
                                           PartialCase{4, 0, false}, PartialCase{5, 1, false},
                                           PartialCase{14, 2, false}, PartialCase{15, 3, false},
                                           PartialCase{17, 3, false}, PartialCase{22, 3, false},
                                           PartialCase{26, 3, false}, PartialCase{29, 3, false},
                                           PartialCase{30, 3, true}, PartialCase{33, 3, true}));

TEST_F(Workspace, BadStringLengthStopsTheLoadAtThatField) {
  for (uint32_t bad : {512u, 0xFFFFFFFFu, 0x80000000u}) {
    Bytes bytes = kStartWorkspace;
    bytes.insert(bytes.end(), 600, 'x');  // enough bytes behind it to read 512 characters
    for (int i = 0; i < 4; ++i) bytes[5 + i] = (bad >> (8 * i)) & 0xFF;
    WorkspaceFields fields = SampleFields();
    EXPECT_FALSE(ReadWorkspaceFile(scratch_.File(bytes).c_str(), fields)) << bad;
    WorkspaceFields expected = SampleFields();
    expected.program_path.Set("_");
    ExpectSame(fields, expected);
  }
}

TEST_F(Workspace, LongestPathLoads) {
  WorkspaceFields fields;
  fields.output_path.Set(std::string(600, 'o'));  // kept to 511 characters
  const std::string path = scratch_.FreshName("long");
  ASSERT_TRUE(WriteWorkspaceFile(path.c_str(), fields));
  WorkspaceFields read;
  ASSERT_TRUE(ReadWorkspaceFile(path.c_str(), read));
  EXPECT_EQ(std::string(read.output_path.c_str()), std::string(511, 'o'));
}

}  // namespace
}  // namespace quilmet
