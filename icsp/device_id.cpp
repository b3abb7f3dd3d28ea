#include "device_id.h"

#include "icsp_commands.h"

namespace brantok {

namespace {

constexpr int kDeviceIdOffset = 6;  // 0x2006 from 0x2000
constexpr uint16_t kDeviceMask = 0x3FE0;
constexpr uint16_t kRevisionMask = 0x1F;

struct DeviceRow {
  uint16_t device;
  const char* text;
  ChipSizes sizes;
};

constexpr DeviceRow kDevices[] = {
    {0x0D00, "PIC16F870 , rev.number:", {2048, 64}},
    {0x0D20, "PIC16F871 , rev.number:", {2048, 64}},
    {0x08E0, "PIC16F872 , rev.number:", {2048, 64}},
    {0x0960, "PIC16F873 , rev.number:", {4096, 128}},
    {0x0920, "PIC16F874 , rev.number:", {4096, 128}},
    {0x09E0, "PIC16F876 , rev.number:", {8192, 256}},
    {0x09A0, "PIC16F877 , rev.number:", {8192, 256}},
};
constexpr const char* kUnknownText = "neidentifikovany s ID cislem:";
constexpr ChipSizes kUnknownSizes{8192, 256};

}  // namespace

uint16_t ReadDeviceId(IcspLines& lines, uint16_t base) {
  SendCommand(lines, base, kLoadConfiguration);
  LoadDataWord(lines, base, kConfigurationLoadWord);
  for (int i = 0; i < kDeviceIdOffset; ++i) SendCommand(lines, base, kIncrementAddress);
  int repeats = 0;
  int reads = 0;
  bool have_previous = false;
  uint16_t previous = 0;
  uint16_t value = 0;
  for (;;) {
    value = ReadProgramWord(lines, base);
    repeats = (have_previous && value == previous) ? repeats + 1 : 0;
    ++reads;
    previous = value;
    have_previous = true;
    if (repeats >= kStableIdReads - 1 || reads >= kMaxIdReads) break;
  }
  return reads >= kMaxIdReads ? 0 : value;
}

ChipSizes ShowDevice(TextScreen& screen, uint16_t id) {
  screen.Window(1, 1, TextScreen::kColumns, 1);
  screen.TextColor(15);
  screen.Write("                       mikroradic: ");
  const DeviceRow* row = nullptr;
  for (const DeviceRow& candidate : kDevices) {
    if (candidate.device == (id & kDeviceMask)) row = &candidate;
  }
  ChipSizes sizes = kUnknownSizes;
  if (row != nullptr) {
    sizes = row->sizes;
    screen.Write(row->text);
    const int revision = id & kRevisionMask;
    if (revision < 10) screen.Write(" ");
    screen.WriteNumber(revision);
  } else {
    screen.Write(kUnknownText);
    screen.WriteNumber(id);
  }
  screen.TextColor(7);
  return sizes;
}

}  // namespace brantok
