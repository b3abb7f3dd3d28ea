// A private folder for one test's files under the temporary folder, removed
// with everything in it when the object goes.
#pragma once

#include <string>
#include <vector>

namespace test_support {

class ScratchFolder {
 public:
  // `stem` starts the folder's name, so a stray folder shows whose it was.
  explicit ScratchFolder(const std::string& stem = "test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // `name` inside the folder.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // A new file of its own inside the folder with `bytes` in it; its path.
  std::string File(const std::string& bytes);
  std::string File(const std::vector<unsigned char>& bytes);
  // A name inside the folder that no file has yet.
  std::string FreshName(const std::string& stem);

 private:
  std::string path_;
  int next_ = 0;
};

// Whole-file helpers; false or empty where the file cannot be used.
bool WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace test_support
