#include "device_id.h"

#include "icsp_commands.h"

namespace brantok {

namespace {

constexpr int kDeviceIdOffset = 6;  // 0x2006 from 0x2000
// The device field is bits 13..5 on the older parts; on the A parts it
// reaches down to bit 4, leaving four revision bits.
constexpr uint16_t kDeviceMask = 0x3FE0;
constexpr uint16_t kRevisionMask = 0x1F;
constexpr uint16_t kAPartDeviceMask = 0x3FF0;
constexpr uint16_t kAPartRevisionMask = 0x0F;

struct DeviceRow {
  uint16_t device;
  const char* text;
  ChipSizes sizes;
  uint16_t device_mask = kDeviceMask;
  uint16_t revision_mask = kRevisionMask;
};

constexpr ChipFamily kA = ChipFamily::kPic16f87xA;
constexpr DeviceRow kDevices[] = {
    {0x0D00, "PIC16F870 , rev.number:", {2048, 64}},
    {0x0D20, "PIC16F871 , rev.number:", {2048, 64}},
    {0x08E0, "PIC16F872 , rev.number:", {2048, 64}},
    {0x0960, "PIC16F873 , rev.number:", {4096, 128}},
    {0x0920, "PIC16F874 , rev.number:", {4096, 128}},
    {0x09E0, "PIC16F876 , rev.number:", {8192, 256}},
    {0x09A0, "PIC16F877 , rev.number:", {8192, 256}},
    {0x0E40, "PIC16F873A , rev.number:", {4096, 128, kA}, kAPartDeviceMask, kAPartRevisionMask},
    {0x0E60, "PIC16F874A , rev.number:", {4096, 128, kA}, kAPartDeviceMask, kAPartRevisionMask},
    {0x0E00, "PIC16F876A , rev.number:", {8192, 256, kA}, kAPartDeviceMask, kAPartRevisionMask},
    {0x0E20, "PIC16F877A , rev.number:", {8192, 256, kA}, kAPartDeviceMask, kAPartRevisionMask},
};

const DeviceRow* FindDevice(uint16_t id) {
  for (const DeviceRow& row : kDevices) {
    if (row.device == (id & row.device_mask)) return &row;
  }
  return nullptr;
}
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

ChipSizes IdentifyDevice(uint16_t id) {
  const DeviceRow* row = FindDevice(id);
  return row != nullptr ? row->sizes : kUnknownSizes;
}

std::string DeviceName(uint16_t id) {
  const DeviceRow* row = FindDevice(id);
  if (row == nullptr) return "";
  const std::string text = row->text;
  return text.substr(0, text.find(' '));
}

int DeviceRevision(uint16_t id) {
  const DeviceRow* row = FindDevice(id);
  return row != nullptr ? id & row->revision_mask : 0;
}

ChipSizes ShowDevice(TextScreen& screen, uint16_t id) {
  screen.Window(1, 1, TextScreen::kColumns, 1);
  screen.TextColor(15);
  screen.Write("                       mikroradic: ");
  const DeviceRow* row = FindDevice(id);
  ChipSizes sizes = kUnknownSizes;
  if (row != nullptr) {
    sizes = row->sizes;
    screen.Write(row->text);
    const int revision = id & row->revision_mask;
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
