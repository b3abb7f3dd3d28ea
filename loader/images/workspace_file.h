// The ".wks" workspace file: three paths, three check marks, port and speed
// index, read range. No header, magic or version. One optional byte may follow
// the ten fields: 1 when transfers go word by word even with our firmware's
// block transfers. It is written only when set, so every other workspace stays
// exactly the ten fields that other loaders read.
#pragma once

#include <cstdint>

#include "images/address_map.h"
#include "images/path_buffer.h"

namespace quilmet {

struct WorkspaceFields {
  PathBuffer program_path{"_"};
  PathBuffer data_path{"_"};
  PathBuffer output_path{"_"};
  bool auto_refresh = false;   // "Automatická aktualizace"
  bool check_writing = false;  // "Ověřování zápisu"
  bool check_reading = false;  // "Ověřování čtení"
  int32_t port_index = 1;
  int32_t speed_index = 2;
  int32_t range_from = 0;
  int32_t range_to = kLastProgramMemoryWord;
  bool per_word = false;  // "Přenos po slovech" (the optional eleventh field)
};

// Writes all fields; false when the file cannot be created or written in full.
bool WriteWorkspaceFile(const char* path, const WorkspaceFields& fields);

// Reads the file in field order. The three paths and the range go straight into
// `fields` as they are read; the check marks and the two indices are applied only
// once all ten fields were read. Fails at the first field that is bad or missing
// (a string length outside 0..511, an early end); what was read before it keeps
// its new value. The optional byte after them sets `per_word` (absent: off).
bool ReadWorkspaceFile(const char* path, WorkspaceFields& fields);

}  // namespace quilmet
