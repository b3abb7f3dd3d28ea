#include "cli_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "images/data_file.h"
#include "images/hex_writer.h"

namespace quilmet::cli::testing {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cli-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "cannot create a scratch folder";
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void WriteHexFile(const std::string& path, const Pairs& pairs) {
  ASSERT_TRUE(WriteTextFile(path.c_str(),
                            FormatHexFile(pairs.data(), static_cast<uint32_t>(pairs.size() / 2),
                                          /*skip_blank=*/false)));
}

void WriteData(const std::string& path, const Pairs& pairs) {
  ASSERT_TRUE(WriteDataFile(path.c_str(), pairs.data(), static_cast<uint32_t>(pairs.size() / 2)));
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
  }
  return text;
}

bool FileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

void CliTest::SetUp() {
  ASSERT_TRUE(sim.Start());
}

CliResult CliTest::Run(const std::vector<std::string>& args, bool terminal) {
  return RunCliCaptured(args, flags, std::chrono::milliseconds(10), terminal);
}

CliResult CliTest::RunOnSim(std::vector<std::string> args, bool terminal) {
  args.push_back(sim.device_path());
  return Run(args, terminal);
}

Pairs CliTest::ProgramPattern(int count) const {
  Pairs pairs;
  for (int i = 0; i < count; ++i) {
    pairs.push_back(static_cast<uint32_t>(0x100 + i));
    pairs.push_back(static_cast<uint32_t>((i * 37 + 5) & 0x3FFF));
  }
  return pairs;
}

}  // namespace quilmet::cli::testing
