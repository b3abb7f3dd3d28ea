// The FTDI device over libftdi1: an FT232R (USB 0403:6001), found as the
// first one, by its serial number, or by its place on the bus.
#pragma once

#include <string>

#include "ftdi_device.h"

struct ftdi_context;

namespace brantok {

class LibFtdiDevice : public FtdiDevice {
 public:
  static constexpr int kVendor = 0x0403;
  static constexpr int kFt232rProduct = 0x6001;

  LibFtdiDevice();
  ~LibFtdiDevice() override;
  LibFtdiDevice(const LibFtdiDevice&) = delete;
  LibFtdiDevice& operator=(const LibFtdiDevice&) = delete;

  int Open(const FtdiSelector& which) override;
  int SetBitMode(uint8_t output_mask, uint8_t mode) override;
  int SetBaudRate(int baud) override;
  int SetLatencyTimer(int milliseconds) override;
  int Purge() override;
  int Write(const uint8_t* data, int size) override;
  int Read(uint8_t* data, int size) override;
  void Close() override;
  std::string ErrorText() override;

 private:
  int OpenByBusPath(const std::string& path);

  ftdi_context* context_ = nullptr;
  bool open_ = false;
};

}  // namespace brantok
