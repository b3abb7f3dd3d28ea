// Hands brantok's run the Linux register backend once the port is chosen.
#pragma once

#include <string>

#include "linux_uart_registers.h"
#include "startup.h"

namespace brantok {

class LinuxUartOpener : public UartOpener {
 public:
  explicit LinuxUartOpener(LinuxUartRegisters& registers) : registers_(registers) {}

  void UseDevice(const std::string& path) override { registers_.UseDevice(path); }
  UartRegisters* OpenUart(uint16_t base, std::string& message) override {
    if (registers_.Open(base) != 0) {
      message = registers_.error();
      open_message_ = message;
      return nullptr;
    }
    return &registers_;
  }
  // The message given back by a failed OpenUart (the run shows it).
  const std::string& open_message() const { return open_message_; }

 private:
  LinuxUartRegisters& registers_;
  std::string open_message_;
};

}  // namespace brantok
