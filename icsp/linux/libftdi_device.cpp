#include "libftdi_device.h"

#include <ftdi.h>
#include <libusb.h>

namespace brantok {

namespace {

constexpr int kMaxPortDepth = 7;  // USB allows hubs seven deep

// "1-1.4": the bus, then the port numbers from the root hub down, as sysfs
// names a USB device.
std::string BusPath(libusb_device* device) {
  uint8_t ports[kMaxPortDepth];
  const int depth = libusb_get_port_numbers(device, ports, kMaxPortDepth);
  std::string path = std::to_string(libusb_get_bus_number(device));
  for (int i = 0; i < depth; ++i) path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
  return path;
}

}  // namespace

LibFtdiDevice::LibFtdiDevice() : context_(ftdi_new()) {}

LibFtdiDevice::~LibFtdiDevice() {
  Close();
  if (context_ != nullptr) ftdi_free(context_);
}

int LibFtdiDevice::Open(const FtdiSelector& which) {
  if (context_ == nullptr) return -11;  // libftdi1: ftdi context invalid
  Close();
  int result = 0;
  switch (which.kind) {
    case FtdiSelector::kFirst:
      result = ftdi_usb_open_desc_index(context_, kVendor, kFt232rProduct, nullptr, nullptr, 0);
      break;
    case FtdiSelector::kSerial:
      result = ftdi_usb_open_desc(context_, kVendor, kFt232rProduct, nullptr, which.text.c_str());
      break;
    case FtdiSelector::kBusPath:
      result = OpenByBusPath(which.text);
      break;
  }
  open_ = result == 0;
  return result;
}

int LibFtdiDevice::OpenByBusPath(const std::string& path) {
  ftdi_device_list* list = nullptr;
  const int found = ftdi_usb_find_all(context_, &list, kVendor, kFt232rProduct);
  if (found < 0) return found;
  int result = kFtdiDeviceNotFound;
  for (ftdi_device_list* entry = list; entry != nullptr; entry = entry->next) {
    if (BusPath(entry->dev) == path) {
      result = ftdi_usb_open_dev(context_, entry->dev);
      break;
    }
  }
  ftdi_list_free(&list);
  return result;
}

int LibFtdiDevice::SetBitMode(uint8_t output_mask, uint8_t mode) {
  return ftdi_set_bitmode(context_, output_mask, mode);
}

int LibFtdiDevice::SetBaudRate(int baud) {
  return ftdi_set_baudrate(context_, baud);
}

int LibFtdiDevice::SetLatencyTimer(int milliseconds) {
  return ftdi_set_latency_timer(context_, static_cast<unsigned char>(milliseconds));
}

int LibFtdiDevice::Purge() {
  return ftdi_tcioflush(context_);
}

int LibFtdiDevice::Write(const uint8_t* data, int size) {
  return ftdi_write_data(context_, data, size);
}

int LibFtdiDevice::Read(uint8_t* data, int size) {
  return ftdi_read_data(context_, data, size);
}

void LibFtdiDevice::Close() {
  if (!open_) return;
  ftdi_usb_close(context_);
  open_ = false;
}

std::string LibFtdiDevice::ErrorText() {
  if (context_ == nullptr) return "libftdi1 could not start";
  const char* text = ftdi_get_error_string(context_);
  return text != nullptr ? text : "";
}

}  // namespace brantok
