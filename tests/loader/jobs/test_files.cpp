#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quilmet::testing {

std::string TempPath(const std::string& file_name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string folder = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : folder) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / "jobs_tests" / folder;
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / file_name;
  std::filesystem::remove(path);
  return path.string();
}

void WriteHexFile(const std::string& path,
                  const std::vector<std::pair<uint16_t, uint16_t>>& words) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [address, value] : words) {
    const unsigned byte_address = 2u * address;
    const unsigned bytes[] = {
        2, (byte_address >> 8) & 0xFF, byte_address & 0xFF, 0, value & 0xFFu, (value >> 8) & 0xFFu};
    unsigned sum = 0;
    char line[32];
    std::string record = ":";
    for (unsigned b : bytes) {
      sum += b;
      std::snprintf(line, sizeof line, "%02X", b);
      record += line;
    }
    std::snprintf(line, sizeof line, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    out << record << line << "\r\n";
  }
  out << ":00000001FF\r\n";
}

void WriteDataFileElements(const std::string& path, const std::vector<uint32_t>& elements) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto put = [&out](uint32_t v) {
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out.write(bytes, 4);
  };
  put(static_cast<uint32_t>(elements.size() / 2));
  for (uint32_t e : elements) put(e);
}

std::optional<std::vector<uint32_t>> ReadElements(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::vector<uint32_t> elements;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    elements.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                       static_cast<uint32_t>(bytes[i + 3]) << 24);
  }
  return elements;
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

}  // namespace quilmet::testing
