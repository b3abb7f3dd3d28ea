#include "images/workspace_file.h"

#include <cstdio>

#include "images/counted_string.h"
#include "images/little_endian.h"

namespace quilmet {

namespace {

bool ReadByte(std::FILE* file, unsigned char& value) {
  const int c = std::fgetc(file);
  if (c == EOF) return false;
  value = static_cast<unsigned char>(c);
  return true;
}

bool ReadInt32(std::FILE* file, int32_t& value) {
  uint32_t raw = 0;
  if (!ReadLittleEndian32(file, raw)) return false;
  value = static_cast<int32_t>(raw);
  return true;
}

// Fields 1..10 in order. Paths and range go straight into `fields`; the check
// marks and the two indices only once every field was read.
bool ReadFields(std::FILE* file, WorkspaceFields& fields) {
  if (!ReadCountedString(fields.program_path.text, file)) return false;
  if (!ReadCountedString(fields.data_path.text, file)) return false;
  if (!ReadCountedString(fields.output_path.text, file)) return false;
  unsigned char marks[3];
  for (unsigned char& mark : marks) {
    if (!ReadByte(file, mark)) return false;
  }
  int32_t port_index = 0;
  int32_t speed_index = 0;
  if (!ReadInt32(file, port_index) || !ReadInt32(file, speed_index)) return false;
  if (!ReadInt32(file, fields.range_from)) return false;
  if (!ReadInt32(file, fields.range_to)) return false;

  fields.auto_refresh = marks[0] != 0;
  fields.check_writing = marks[1] != 0;
  fields.check_reading = marks[2] != 0;
  fields.port_index = port_index;
  fields.speed_index = speed_index;
  unsigned char per_word = 0;
  fields.per_word = ReadByte(file, per_word) && per_word != 0;
  return true;
}

}  // namespace

bool WriteWorkspaceFile(const char* path, const WorkspaceFields& fields) {
  std::FILE* file = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (file == nullptr) return false;
  WriteCountedString(fields.program_path.c_str(), file);
  WriteCountedString(fields.data_path.c_str(), file);
  WriteCountedString(fields.output_path.c_str(), file);
  std::fputc(fields.auto_refresh ? 1 : 0, file);
  std::fputc(fields.check_writing ? 1 : 0, file);
  std::fputc(fields.check_reading ? 1 : 0, file);
  WriteLittleEndian32(static_cast<uint32_t>(fields.port_index), file);
  WriteLittleEndian32(static_cast<uint32_t>(fields.speed_index), file);
  WriteLittleEndian32(static_cast<uint32_t>(fields.range_from), file);
  WriteLittleEndian32(static_cast<uint32_t>(fields.range_to), file);
  if (fields.per_word) std::fputc(1, file);
  // A write that did not reach the disk (full, gone) is a failed save.
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

bool ReadWorkspaceFile(const char* path, WorkspaceFields& fields) {
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) return false;
  const bool ok = ReadFields(file, fields);
  std::fclose(file);
  return ok;
}

}  // namespace quilmet
