#include "images/counted_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quilmet {
namespace {

// An in-memory file holding `bytes`, rewound for reading.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes = {}) : file_(std::tmpfile()) {
    EXPECT_NE(file_, nullptr);
    if (file_ == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
  }
  ~MemoryFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* get() { return file_; }
  std::string Contents() {
    std::rewind(file_);
    std::string bytes;
    int c;
    while ((c = std::fgetc(file_)) != EOF) bytes.push_back(static_cast<char>(c));
    return bytes;
  }

 private:
  std::FILE* file_;
};

std::string Length(uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

TEST(BoundedLength, CountsToTheFirstNulButAtMostTheLimit) {
  struct Case {
    const char* text;
    int32_t limit;
    int32_t length;
  };
  const Case cases[] = {{"", 10, 0},   {"abc", 10, 3}, {"abc", 3, 3},  {"abcdef", 4, 4},
                        {"abc", 0, 0}, {"abc", -5, 0}, {nullptr, 5, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(BoundedLength(c.text, c.limit), c.length)
        << (c.text ? c.text : "(null)") << " limit " << c.limit;
  }
}

TEST(CountedString, WritesLengthThenCharactersWithoutNul) {
  MemoryFile file;
  WriteCountedString("_", file.get());
  WriteCountedString("", file.get());
  WriteCountedString("/tmp/zavadeč.hex", file.get());
  EXPECT_EQ(file.Contents(), Length(1) + "_" + Length(0) + Length(17) + "/tmp/zavadeč.hex");
}

TEST(CountedString, WritingStopsAt2048Characters) {
  const std::string text(3000, 'x');
  MemoryFile file;
  WriteCountedString(text.c_str(), file.get());
  EXPECT_EQ(file.Contents(), Length(2048) + std::string(2048, 'x'));
}

TEST(CountedString, ReadsWhatWasWritten) {
  for (const std::string& text : {std::string(), std::string("_"), std::string(511, 'p')}) {
    MemoryFile file;
    WriteCountedString(text.c_str(), file.get());
    std::rewind(file.get());
    char buffer[512];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_TRUE(ReadCountedString(buffer, file.get()));
    EXPECT_EQ(std::string(buffer), text);
  }
}

TEST(CountedString, BadLengthOrEarlyEndLeavesTheBufferAlone) {
  const std::string cases[] = {
      "",                      // no length
      Length(0).substr(0, 3),  // length cut short
      Length(512) + std::string(512, 'x'),
      Length(0xFFFFFFFF) + "abc",  // -1
      Length(0x80000000),          // most negative
      Length(5) + "abcd",          // characters cut short
  };
  for (const std::string& bytes : cases) {
    MemoryFile file(bytes);
    char buffer[512] = "keep";
    EXPECT_FALSE(ReadCountedString(buffer, file.get())) << bytes.size() << " bytes";
    EXPECT_STREQ(buffer, "keep");
  }
}

}  // namespace
}  // namespace quilmet
