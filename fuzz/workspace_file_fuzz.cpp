// ReadWorkspaceFile: paths stay NUL-terminated in their buffers, and whatever
// loads saves and loads again to the same fields.
#include <cstdint>
#include <cstring>

#include "fuzz_input_file.h"
#include "images/workspace_file.h"

namespace {

bool Terminated(const quilmet::PathBuffer& p) {
  return std::memchr(p.text, '\0', quilmet::PathBuffer::kSize) != nullptr;
}

bool Same(const quilmet::WorkspaceFields& a, const quilmet::WorkspaceFields& b) {
  return std::strcmp(a.program_path.c_str(), b.program_path.c_str()) == 0 &&
         std::strcmp(a.data_path.c_str(), b.data_path.c_str()) == 0 &&
         std::strcmp(a.output_path.c_str(), b.output_path.c_str()) == 0 &&
         a.auto_refresh == b.auto_refresh && a.check_writing == b.check_writing &&
         a.check_reading == b.check_reading && a.port_index == b.port_index &&
         a.speed_index == b.speed_index && a.range_from == b.range_from && a.range_to == b.range_to;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile input("wks");
  static fuzzing::InputFile saved("wks-saved");

  quilmet::WorkspaceFields fields;
  const bool ok = quilmet::ReadWorkspaceFile(input.Fill(data, size), fields);
  if (!Terminated(fields.program_path) || !Terminated(fields.data_path) ||
      !Terminated(fields.output_path)) {
    __builtin_trap();
  }
  if (ok && size < 31) __builtin_trap();
  if (!ok) return 0;

  saved.Fill(nullptr, 0);
  if (!quilmet::WriteWorkspaceFile(saved.path(), fields)) __builtin_trap();
  quilmet::WorkspaceFields again;
  if (!quilmet::ReadWorkspaceFile(saved.path(), again) || !Same(fields, again)) __builtin_trap();
  return 0;
}
