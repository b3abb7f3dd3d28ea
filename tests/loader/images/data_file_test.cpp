#include "images/data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "largest_array_allocation.h"
#include "scratch_dir.h"

namespace quilmet {
namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian bytes of 32-bit elements.
Bytes Elements(std::initializer_list<uint32_t> values) {
  Bytes bytes;
  for (uint32_t v : values) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back((v >> shift) & 0xFF);
  }
  return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint32_t> Held(const DataFileImage& image) {
  if (!image.elements) return {};
  return {image.elements.get(), image.elements.get() + image.element_count};
}

struct ReadCase {
  const char* what;
  Bytes file;
  bool ok;
  std::vector<uint32_t> elements;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.what;
}

class ReadDataFileTable : public ::testing::TestWithParam<ReadCase> {
 protected:
  testing::ScratchDir scratch_;
};

TEST_P(ReadDataFileTable, ReplacesTheImage) {
  const ReadCase& c = GetParam();
  SCOPED_TRACE(c.what);
  DataFileImage image;
  ASSERT_TRUE(ReadDataFile(image, scratch_.File(Elements({1, 7, 8})).c_str()));
  EXPECT_EQ(ReadDataFile(image, scratch_.File(c.file).c_str()), c.ok);
  EXPECT_EQ(image.element_count, c.elements.size());
  EXPECT_EQ(Held(image), c.elements);
  if (!c.ok) {
    EXPECT_EQ(image.elements, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadDataFileTable,
    ::testing::Values(
        ReadCase{"no records", Elements({0}), true, {}},
        ReadCase{"word and EEPROM byte",
                 Elements({2, 0x10, 0x3FFF, 0x1E05, 0x41}),
                 true,
                 {0x10, 0x3FFF, 0x1E05, 0x41}},
        ReadCase{"high halves are kept as read",
                 Elements({1, 0x00010010, 0xFFFF3FFF}),
                 true,
                 {0x00010010, 0xFFFF3FFF}},
        ReadCase{"trailing bytes ignored", Elements({1, 5, 6, 99}) + Bytes{1, 2, 3}, true, {5, 6}},
        ReadCase{"empty file", {}, false, {}},
        ReadCase{"count cut short", Bytes{1, 0, 0}, false, {}},
        ReadCase{"3 records promised, 2 held", Elements({3, 1, 2, 3, 4}), false, {}},
        ReadCase{"last element cut short", Elements({1, 1}) + Bytes{2, 0, 0}, false, {}},
        ReadCase{"largest count in a 4-byte file", Elements({0xFFFFFFFF}), false, {}},
        ReadCase{"count whose double overflows 32 bits", Elements({0x80000000, 1, 2}), false, {}}));

class DataFile : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_;
  DataFileImage image_;
};

TEST_F(DataFile, UnopenablePathsEmptyTheImage) {
  for (const std::string& path : {scratch_.FreshName("missing"), scratch_.path()}) {
    ASSERT_TRUE(ReadDataFile(image_, scratch_.File(Elements({1, 7, 8})).c_str()));
    EXPECT_FALSE(ReadDataFile(image_, path.c_str())) << path;
    EXPECT_EQ(image_.element_count, 0u);
    EXPECT_EQ(image_.elements, nullptr);
  }
}

// A count the file cannot back must not make the reader reserve room for it.
TEST_F(DataFile, UnbackedCountReservesLittle) {
  for (uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000000u, 100000u}) {
    const std::string path = scratch_.File(Elements({count, 1, 2, 3, 4}));
    testing::ResetLargestArrayAllocation();
    EXPECT_FALSE(ReadDataFile(image_, path.c_str())) << count;
    EXPECT_LE(testing::LargestArrayAllocation(), 1u << 20) << count;
  }
}

// Through a pipe the size is unknown, so the array grows as data arrive.
TEST_F(DataFile, ReadsFromAPipeWithoutTrustingTheCount) {
  struct Case {
    uint32_t promised;
    uint32_t held;
    bool ok;
  };
  for (const Case& c : {Case{70000, 70000, true}, Case{0x7FFFFFFF, 3, false}}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Bytes bytes = Elements({c.promised});
    for (uint32_t i = 0; i < 2 * c.held; ++i) {
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back((i >> shift) & 0xFF);
    }
    std::thread writer([&] {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fds[1]);
    });
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    EXPECT_EQ(ReadDataFile(image_, path.c_str()), c.ok);
    writer.join();
    close(fds[0]);
    ASSERT_EQ(image_.element_count, c.ok ? 2 * c.held : 0u);
    for (uint32_t i = 0; i < image_.element_count; ++i) ASSERT_EQ(image_.elements[i], i);
  }
}

TEST_F(DataFile, WritesCountThenElementsLittleEndian) {
  const uint32_t elements[] = {0x0010, 0x3FFF, 0x1E05, 0x41};
  const std::string path = scratch_.FreshName("out");
  ASSERT_TRUE(WriteDataFile(path.c_str(), elements, 2));
  EXPECT_EQ(testing::ReadAllBytes(path), Elements({2, 0x0010, 0x3FFF, 0x1E05, 0x41}));

  ASSERT_TRUE(ReadDataFile(image_, path.c_str()));
  EXPECT_EQ(Held(image_), std::vector<uint32_t>(std::begin(elements), std::end(elements)));
}

TEST_F(DataFile, WritingReplacesAnOlderLongerFile) {
  const std::string path = scratch_.File(Elements({3, 1, 1, 2, 2, 3, 3}));
  ASSERT_TRUE(WriteDataFile(path.c_str(), nullptr, 0));
  EXPECT_EQ(testing::ReadAllBytes(path), Elements({0}));
}

TEST_F(DataFile, FullRangeFileHasTheExpectedSize) {
  std::vector<uint32_t> elements;
  for (uint32_t address = 0; address <= 7935; ++address) {
    elements.push_back(address);
    elements.push_back(address & 0x3FFF);
  }
  const std::string path = scratch_.FreshName("range");
  ASSERT_TRUE(WriteDataFile(path.c_str(), elements.data(), 7936));
  EXPECT_EQ(testing::ReadAllBytes(path).size(), 4u + 8u * 7936u);
  ASSERT_TRUE(ReadDataFile(image_, path.c_str()));
  EXPECT_EQ(Held(image_), elements);
}

TEST_F(DataFile, WriteFailuresAreReported) {
  const uint32_t elements[] = {1, 2};
  EXPECT_FALSE(WriteDataFile(scratch_.path().c_str(), elements, 1));  // a folder
  EXPECT_FALSE(WriteDataFile((scratch_.path() + "/no/such/dir/x.dat").c_str(), elements, 1));
  EXPECT_FALSE(WriteDataFile(scratch_.FreshName("null").c_str(), nullptr, 1));
  if (access("/dev/full", W_OK) == 0) {
    // The device takes nothing: the loss shows at the latest when fclose flushes.
    EXPECT_FALSE(WriteDataFile("/dev/full", elements, 1));
  }
}

// A failed read says why: the system's reason, or which record is missing.
TEST_F(DataFile, AFailedReadSaysWhy) {
  using Kind = DataReadError::Kind;
  const struct {
    const char* what;
    Bytes file;
    Kind kind;
    const char* words;
  } cases[] = {
      {"empty", {}, Kind::NoCount, "shorter than the 4-byte record count"},
      {"count cut short", Bytes{1, 0}, Kind::NoCount, "record count"},
      {"3 records promised, 2 held", Elements({3, 1, 2, 3, 4}), Kind::ShortRecords,
       "the count says 3 records, the file holds 2 (record 3 is missing"},
      {"last record cut short", Elements({2, 1, 2, 3}), Kind::ShortRecords,
       "the file holds 1 (record 2"},
      {"count too large", Elements({0x80000000, 1, 2}), Kind::TooLarge, "2147483648 records"},
      {"good", Elements({1, 5, 6}), Kind::None, "no error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataReadError error;
    EXPECT_EQ(ReadDataFile(image_, scratch_.File(c.file).c_str(), error), c.kind == Kind::None);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_NE(DescribeDataReadError(error).find(c.words), std::string::npos)
        << DescribeDataReadError(error);
  }

  DataReadError error;
  EXPECT_FALSE(ReadDataFile(image_, scratch_.FreshName("missing").c_str(), error));
  EXPECT_EQ(error.kind, Kind::CannotOpen);
  EXPECT_EQ(DescribeDataReadError(error), "No such file or directory");
  EXPECT_FALSE(ReadDataFile(image_, scratch_.path().c_str(), error));
  EXPECT_EQ(error.kind, Kind::ReadFailed);
  EXPECT_EQ(DescribeDataReadError(error), "Is a directory");
}

}  // namespace
}  // namespace quilmet
