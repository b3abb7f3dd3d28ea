// Hands brantok's run the Linux register backend once the port is chosen:
// the tty backend, or, for a port named ftdi... (ftdi_port_name.h), the
// FT232R bit-bang backend.
#pragma once

#include <string>

#include "ftdi_bitbang_registers.h"
#include "ftdi_port_name.h"
#include "linux_uart_registers.h"
#include "startup.h"

namespace brantok {

class LinuxUartOpener : public UartOpener {
 public:
  explicit LinuxUartOpener(LinuxUartRegisters& registers, FtdiBitbangRegisters* ftdi = nullptr)
      : registers_(registers), ftdi_(ftdi) {}

  bool NamesDevice(std::string_view parameter) const override {
    return ftdi_ != nullptr && ParseFtdiPortName(parameter);
  }
  void UseDevice(const std::string& path) override {
    use_ftdi_ = ftdi_ != nullptr && ParseFtdiPortName(path, &ftdi_name_);
    if (!use_ftdi_) registers_.UseDevice(path);
  }
  UartRegisters* OpenUart(uint16_t base, std::string& message) override {
    if (use_ftdi_) {
      if (ftdi_->Open(ftdi_name_.which, ftdi_name_.inverted) != 0) {
        message = ftdi_->error();
        open_message_ = message;
        return nullptr;
      }
      return ftdi_;
    }
    if (registers_.Open(base) != 0) {
      message = registers_.error();
      open_message_ = message;
      return nullptr;
    }
    return &registers_;
  }
  std::string Notice() const override { return use_ftdi_ ? "" : registers_.usb_notice(); }
  // The message given back by a failed OpenUart (the run shows it).
  const std::string& open_message() const { return open_message_; }

 private:
  LinuxUartRegisters& registers_;
  FtdiBitbangRegisters* ftdi_;
  bool use_ftdi_ = false;
  FtdiPortName ftdi_name_;
  std::string open_message_;
};

}  // namespace brantok
