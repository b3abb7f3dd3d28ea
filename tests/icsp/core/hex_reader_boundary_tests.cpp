// The HEX reader takes a file in 64 KiB pieces but a text whole; both must
// come to the same image and result wherever a line end, a CR LF pair, an
// overlong line or a Ctrl-Z falls against the piece boundaries.
#include <gtest/gtest.h>

#include <string>

#include "brantok_harness.h"
#include "hex_reader.h"
#include "memory_image.h"

namespace brantok_reliability {
namespace {

constexpr size_t kPiece = 64 * 1024;
const std::string kRecord = ":0400000001020304F2";  // words 0x0201, 0x0403 at 0 and 1
const std::string kSecond = ":020004000506EF";      // word 0x0605 at 2

// A valid record padded with zero pairs to `length` characters (only the
// first 255 count; the checksum holds for any length).
std::string Padded(size_t length) {
  return kRecord + std::string(length - kRecord.size(), '0');
}

bool SameImage(const brantok::MemoryImage& a, const brantok::MemoryImage& b) {
  for (uint32_t address = 0; address < 0x2200; ++address) {
    const brantok::ImageCell* x = a.Cell(address);
    const brantok::ImageCell* y = b.Cell(address);
    if (x == nullptr) continue;
    if (x->value != y->value || x->present != y->present) return false;
  }
  return true;
}

struct Ending {
  const char* name;
  const char* text;
  bool second_read;  // the record after it is read
  bool ok;
};

void PrintTo(const Ending& e, std::ostream* out) {
  *out << e.name;
}

const Ending kEndings[] = {
    {"CrLf", "\r\n", true, true},
    {"Cr", "\r", true, true},
    {"Lf", "\n", true, true},
    {"CrCrLf", "\r\r\n", false, false},  // an empty line between: rejected
    {"LfCr", "\n\r", false, false},
    {"CtrlZ", "\x1a", false, true},
    {"CrCtrlZ", "\r\x1a", false, true},
};

class PieceBoundaryTest : public testing::TestWithParam<Ending> {
 protected:
  ScratchFolder folder;
};

TEST_P(PieceBoundaryTest, FileAndTextAgreeAroundThePieceEnd) {
  const Ending& e = GetParam();
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.Path("boundary.hex");
  // The first line ends a few characters before, at and after the boundary;
  // also two boundaries on.
  for (size_t end : {kPiece - 3, kPiece - 2, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece - 1}) {
    const std::string text = Padded(end) + e.text + kSecond + "\r\n:00000001FF\r\n";
    ASSERT_TRUE(WriteFile(path, text));
    brantok::MemoryImage from_file, from_text;
    const bool file_ok = brantok::LoadHexFile(from_file, path);
    const bool text_ok = brantok::LoadHexText(from_text, text);
    EXPECT_EQ(file_ok, text_ok) << end;
    EXPECT_EQ(file_ok, e.ok) << end;
    EXPECT_TRUE(SameImage(from_file, from_text)) << end;
    EXPECT_TRUE(from_file.Word(0).present) << end;
    EXPECT_EQ(from_file.Word(1).value, 0x0403) << end;
    EXPECT_EQ(from_file.Word(2).present, e.second_read) << end;
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, PieceBoundaryTest, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

// An overlong line whose counted part is rejected ends the load, even when
// the line would go on for pieces; a line judged good is applied once only.
TEST(OverlongLines, AreJudgedByTheirFirst255CharactersOnce) {
  brantok::MemoryImage image;
  EXPECT_FALSE(brantok::LoadHexText(image, "x" + std::string(3 * kPiece, ':')));
  // A type-04 record past the first 255 characters does not count.
  EXPECT_TRUE(brantok::LoadHexText(image, Padded(255) + ":020000040001F9\n"));
  EXPECT_TRUE(image.Word(0).present);
  // An overlong line at the very end, without a line end.
  EXPECT_TRUE(brantok::LoadHexText(image, kSecond + "\n" + Padded(300)));
  EXPECT_TRUE(image.Word(0).present);
  EXPECT_TRUE(image.Word(2).present);
  // Exactly 255 characters, and 256 whose last one would break the checksum.
  std::string last_breaks = Padded(255) + "F";
  EXPECT_TRUE(brantok::LoadHexText(image, Padded(255)));
  EXPECT_TRUE(brantok::LoadHexText(image, last_breaks));
  std::string first_breaks = Padded(255);
  first_breaks[254] = 'F';
  EXPECT_FALSE(brantok::LoadHexText(image, first_breaks + "0000"));
}

}  // namespace
}  // namespace brantok_reliability
