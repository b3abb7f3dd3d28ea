// A pseudo-terminal master alone, with the terminal settings left as the
// kernel makes them (cooked, echo on): for tests of code that opens the slave
// itself or needs a terminal as a shell leaves it. Servers and boards use the
// raw pair of sim/pty instead.
#pragma once

#include <string>

namespace test_support {

// Opens a master (close-on-exec, not the controlling terminal) and names its
// slave; -1 when the system has no pseudo-terminals.
int OpenPtyMaster(std::string& slave_name);

}  // namespace test_support
