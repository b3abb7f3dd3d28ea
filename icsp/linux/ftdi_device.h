// An FTDI USB chip in bit-bang mode, through the calls of libftdi1 that the
// bit-bang line backend uses. The real device is LibFtdiDevice; tests and the
// benchmark put a simulated FT232R behind the same calls. Results are those of
// libftdi1: 0 or a byte count on success, a negative code on failure.
#pragma once

#include <cstdint>
#include <string>

namespace brantok {

// Which device to open: the first FT232R, one by its serial number, or one by
// its place on the bus ("1-1.4": bus 1, ports 1 and 4, as sysfs names it).
struct FtdiSelector {
  enum Kind { kFirst, kSerial, kBusPath } kind = kFirst;
  std::string text;  // the serial number or the bus path
};

// Codes of libftdi1 that the backend tells apart.
constexpr int kFtdiDeviceNotFound = -3;       // ftdi_usb_open*: no such device
constexpr int kFtdiDeviceUnavailable = -666;  // the device went away

// Bit-bang modes (libftdi1's BITMODE_*).
constexpr uint8_t kFtdiBitmodeReset = 0x00;
constexpr uint8_t kFtdiBitmodeSyncBitbang = 0x04;

class FtdiDevice {
 public:
  virtual ~FtdiDevice() = default;
  virtual int Open(const FtdiSelector& which) = 0;                // ftdi_usb_open_*
  virtual int SetBitMode(uint8_t output_mask, uint8_t mode) = 0;  // ftdi_set_bitmode
  virtual int SetBaudRate(int baud) = 0;                          // ftdi_set_baudrate
  virtual int SetLatencyTimer(int milliseconds) = 0;              // ftdi_set_latency_timer
  virtual int Purge() = 0;                                        // ftdi_tcioflush
  // ftdi_write_data: in synchronous bit-bang mode each byte is put on the
  // pins in turn, one per bit-bang clock, and the pins are sampled as it is.
  virtual int Write(const uint8_t* data, int size) = 0;
  // ftdi_read_data: the samples that have arrived, at most size; may be fewer
  // (even 0) than asked.
  virtual int Read(uint8_t* data, int size) = 0;
  virtual void Close() = 0;  // ftdi_usb_close
  // ftdi_get_error_string: what the last failure was.
  virtual std::string ErrorText() = 0;
};

}  // namespace brantok
