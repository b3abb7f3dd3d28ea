// Every name and file a brantok user can hand over: long paths (511, 4095,
// 4096 and more characters, a name longer than 255), names that are not
// UTF-8 or carry terminal escapes, a directory, FIFOs, devices, empty files,
// a gigabyte on one line. Each ends with a clear exit code and screen, and
// when the file does not load the UART is never opened or touched.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "brantok_harness.h"
#include "hex_reader.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"
#include "support/fifo_writer.h"

namespace brantok_reliability {
namespace {

constexpr long long kGigabyte = 1LL << 30;
// Words 0x0201 and 0x0403 at word addresses 0 and 1.
const std::string kRecord = ":0400000001020304F2";
const std::string kHex = kRecord + "\r\n:00000001FF\r\n";

using test_support::FifoWriter;

// Directories of 200-character names below base, so that base + "/" + name
// of the file comes to exactly `length` characters; returns that path.
std::string DeepPath(const std::string& base, size_t length) {
  std::string path = base;
  while (length - path.size() > 256) {
    path += "/" + std::string(200, 'd');
    mkdir(path.c_str(), 0700);
  }
  return path + "/" + std::string(length - path.size() - 1, 'f');
}

// Creates a file at a path that may be longer than the kernel takes in one go.
bool CreateAt(const std::string& path, const std::string& bytes) {
  const size_t slash = path.rfind('/');
  const int dir = open(path.substr(0, slash).c_str(), O_DIRECTORY | O_RDONLY);
  if (dir < 0) return false;
  const int fd = openat(dir, path.c_str() + slash + 1, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  close(dir);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

// A sparse file: `head`, zero bytes up to a gigabyte, then `tail`.
bool SparseGigabyte(const std::string& path, const std::string& head, const std::string& tail) {
  if (!WriteFile(path, head)) return false;
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, kGigabyte) == 0;
  if (!tail.empty()) {
    ok = ok && pwrite(fd, tail.data(), tail.size(), kGigabyte) == static_cast<ssize_t>(tail.size());
  }
  return close(fd) == 0 && ok;
}

// kRefused: loaded, but without an end record the file is taken for a cut
// one and refused before the erase.
enum class Outcome { kNotLoaded, kRefused, kProgrammed };

struct HostileCase {
  const char* name;
  // Prepares what is handed over and returns the path; may start a FIFO writer.
  std::function<std::string(const ScratchFolder&, std::unique_ptr<FifoWriter>&)> make;
  Outcome outcome;
  int words;  // program cells present after a load
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

std::string Valid(const ScratchFolder& f, const std::string& name) {
  const std::string path = f.Path(name);
  return WriteFile(path, kHex) ? path : "";
}

const HostileCase kCases[] = {
    {"PathOf511Characters",
     [](const ScratchFolder& f, auto&) {
       const std::string path = DeepPath(f.path(), 511);
       return CreateAt(path, kHex) ? path : "";
     },
     Outcome::kProgrammed, 2},
    {"MissingPathOf511Characters",
     [](const ScratchFolder& f, auto&) { return DeepPath(f.path(), 511); }, Outcome::kNotLoaded, 0},
    {"PathOf4095Characters",
     [](const ScratchFolder& f, auto&) {
       const std::string path = DeepPath(f.path(), PATH_MAX - 1);
       return CreateAt(path, kHex) ? path : "";
     },
     Outcome::kProgrammed, 2},
    {"ExistingFileBehindAPathOf4096Characters",
     [](const ScratchFolder& f, auto&) {
       const std::string path = DeepPath(f.path(), PATH_MAX);
       return CreateAt(path, kHex) ? path : "";
     },
     Outcome::kNotLoaded, 0},
    {"PathOf100000Characters",
     [](const ScratchFolder& f, auto&) { return f.Path(std::string(100'000, 'x')); },
     Outcome::kNotLoaded, 0},
    {"NameLongerThan255Characters",
     [](const ScratchFolder& f, auto&) { return f.Path(std::string(256, 'n')); },
     Outcome::kNotLoaded, 0},
    {"NameThatIsNotUtf8",
     [](const ScratchFolder& f, auto&) { return Valid(f, "\xff\xfe\x80\xc3(.hex"); },
     Outcome::kProgrammed, 2},
    {"NameWithTerminalEscapes",
     [](const ScratchFolder& f, auto&) { return Valid(f, "\x1b[2J\x1b]0;x\x07\r.hex"); },
     Outcome::kProgrammed, 2},
    {"EmptyPath", [](const ScratchFolder&, auto&) { return std::string(); }, Outcome::kNotLoaded,
     0},
    {"Directory", [](const ScratchFolder& f, auto&) { return f.path(); }, Outcome::kNotLoaded, 0},
    // A file without lines is an image without cells, and no end record:
    // the chip is not erased.
    {"EmptyFile",
     [](const ScratchFolder& f, auto&) {
       const std::string path = f.Path("empty.hex");
       return WriteFile(path, "") ? path : "";
     },
     Outcome::kRefused, 0},
    {"OnlyCtrlZ",
     [](const ScratchFolder& f, auto&) {
       const std::string path = f.Path("eof.hex");
       return WriteFile(path, "\x1a:garbage after the end\n") ? path : "";
     },
     Outcome::kRefused, 0},
    {"DevNull", [](const ScratchFolder&, auto&) { return std::string("/dev/null"); },
     Outcome::kRefused, 0},
    {"DevZero", [](const ScratchFolder&, auto&) { return std::string("/dev/zero"); },
     Outcome::kNotLoaded, 0},
    {"BinaryFile",
     [](const ScratchFolder& f, auto&) {
       std::string bytes;
       for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
       const std::string path = f.Path("binary.hex");
       return WriteFile(path, bytes) ? path : "";
     },
     Outcome::kNotLoaded, 0},
    {"GigabyteOfZerosOnOneLine",
     [](const ScratchFolder& f, auto&) {
       const std::string path = f.Path("huge.hex");
       return SparseGigabyte(path, kRecord, "") ? path : "";
     },
     Outcome::kNotLoaded, 0},
    // The first 255 characters form a record (zero pairs keep the checksum);
    // the rest of the gigabyte line is skipped and the line after it is read.
    {"GigabyteLineWithAValidStart",
     [](const ScratchFolder& f, auto&) {
       const std::string path = f.Path("huge.hex");
       const std::string head = kRecord + std::string(255 - kRecord.size(), '0');
       return SparseGigabyte(path, head, "\r\n:020004000506EF\r\n") ? path : "";
     },
     Outcome::kRefused, 3},
    {"FifoWithAWriter",
     [](const ScratchFolder& f, std::unique_ptr<FifoWriter>& writer) {
       const std::string path = f.Path("pipe.hex");
       writer = std::make_unique<FifoWriter>(path, kHex, '\n', 0);
       return writer->ok() ? path : "";
     },
     Outcome::kProgrammed, 2},
    // An endless stream: the reader stops at its first line's 255 characters.
    {"FifoOfEndlessJunk",
     [](const ScratchFolder& f, std::unique_ptr<FifoWriter>& writer) {
       const std::string path = f.Path("stream.hex");
       writer = std::make_unique<FifoWriter>(path, kRecord, 'A', kGigabyte);
       return writer->ok() ? path : "";
     },
     Outcome::kNotLoaded, 0},
};

class HostileInputTest : public testing::TestWithParam<HostileCase>, protected SimulatedRunParts {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }  // a FIFO's reader may leave
};

TEST_P(HostileInputTest, HasAClearOutcome) {
  const HostileCase& c = GetParam();
  ASSERT_TRUE(folder.ok());
  std::unique_ptr<FifoWriter> writer;
  const std::string path = c.make(folder, writer);
  if (std::strcmp(c.name, "EmptyPath") != 0) {
    ASSERT_FALSE(path.empty()) << "setup failed";
  }

  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877, clock);
  RecordingUart uart(&chip);
  CountingOpener opener(uart);
  brantok::Programmer programmer(time, screen, keys, opener);
  // --yes: files without a configuration word are asked about.
  const int code = brantok::RunBrantok({"--yes", path, "2"}, programmer);
  if (writer) writer->Join();

  ASSERT_EQ(keys.snapshots.size(), 1U);
  const brantok::TextScreen& at_key = keys.snapshots.back();
  int present = 0;
  for (int32_t a = 0; a < brantok::MemoryImage::kWordCells; ++a) {
    present += programmer.image.Word(a).present;
  }
  if (c.outcome == Outcome::kNotLoaded) {
    EXPECT_EQ(code, brantok::kExitFileError);
    EXPECT_EQ(opener.opens, 0);
    EXPECT_TRUE(uart.accesses.empty());
    EXPECT_EQ(Trimmed(at_key, 1), "Nacita se HEX soubor");
    EXPECT_EQ(Trimmed(at_key, 4), "                           Soubor bud neexistuje nebo");
    EXPECT_EQ(at_key.At(28, 4).colour, 12);
    EXPECT_EQ(Trimmed(at_key, 6), "                         Programovani nemuze pokracovat.");
    EXPECT_EQ(Trimmed(screen, 1), "");  // the final step clears the screen
  } else if (c.outcome == Outcome::kRefused) {
    EXPECT_EQ(code, brantok::kExitFileRefused);
    EXPECT_EQ(opener.opens, 1);
    EXPECT_EQ(present, c.words);
    EXPECT_EQ(chip.program_cycles(), 0);
    EXPECT_EQ(chip.bulk_erases(), 0);
    EXPECT_NE(RowOf(at_key, "  - Soubor nema koncovy zaznam (:00000001FF): je zrejme neuplny."), 0);
  } else {
    EXPECT_EQ(code, brantok::kExitProgrammed);
    EXPECT_EQ(opener.opens, 1);
    EXPECT_EQ(present, c.words);
    EXPECT_EQ(chip.program_cycles(), c.words);
    EXPECT_EQ(chip.bulk_erases(), 1);
    EXPECT_EQ(chip.violations(), std::vector<std::string>{});
    EXPECT_EQ(Trimmed(at_key, 20), "                    MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN.");
    if (c.words >= 2) {
      EXPECT_EQ(chip.ProgramWord(0), 0x0201);
      EXPECT_EQ(chip.ProgramWord(1), 0x0403);
    }
  }
  EXPECT_FALSE(chip.vpp());
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// An endless FIFO is left after its first line: the writer sees the reader go
// long before the gigabyte it would send.
TEST(HostileFifo, AnEndlessStreamIsReadOnlyAsFarAsItsFirstLineCounts) {
  signal(SIGPIPE, SIG_IGN);
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  FifoWriter writer(folder.Path("stream.hex"), kRecord, 'A', kGigabyte);
  ASSERT_TRUE(writer.ok());
  brantok::MemoryImage image;
  EXPECT_FALSE(brantok::LoadHexFile(image, folder.Path("stream.hex")));
  writer.Join();
  EXPECT_LT(writer.written(), 16LL << 20);
}

}  // namespace
}  // namespace brantok_reliability
