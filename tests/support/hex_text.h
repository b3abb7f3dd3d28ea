// Intel HEX text for test files, built without the readers under test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Any record, as given: the count, byte address and type fields, the data
// bytes and a correct checksum, upper case, then `line_end`.
std::string HexRecordText(int count, uint32_t byte_address, int type, const std::vector<int>& data,
                          const std::string& line_end = "");
// One data record (upper case, CR LF) for `words` from word `word_address` on.
std::string HexRecord(uint32_t word_address, const std::vector<uint16_t>& words);
// A file of (word address, value) pairs in the order given, up to eight words a
// record where the addresses run on, and the end record. With
// `line_end` "\n" the lines end in LF alone.
std::string HexFileText(const std::vector<std::pair<uint32_t, uint16_t>>& words,
                        const std::string& line_end = "\r\n");
// The same from a word map, behind an extended linear address record 0.
std::string HexFileText(const std::map<uint32_t, uint16_t>& words,
                        const std::string& line_end = "\r\n");

}  // namespace test_support
