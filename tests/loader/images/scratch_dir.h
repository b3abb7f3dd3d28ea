// A private folder for one test's files, removed with everything in it when
// the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quilmet::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "images-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    EXPECT_FALSE(path_.empty()) << "cannot create a scratch folder";
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  // A new, unique file name inside the folder, with `bytes` written to it.
  std::string File(const std::string& bytes) {
    std::string name = path_ + "/fileXXXXXX";
    const int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(fd);
    }
    return name;
  }
  std::string File(const std::vector<unsigned char>& bytes) {
    return File(std::string(bytes.begin(), bytes.end()));
  }
  // A name inside the folder that no file has yet.
  std::string FreshName(const char* stem) { return path_ + "/" + stem + std::to_string(next_++); }

 private:
  std::string path_;
  int next_ = 0;
};

inline std::vector<unsigned char> ReadAllBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  return bytes;
}

}  // namespace quilmet::testing
