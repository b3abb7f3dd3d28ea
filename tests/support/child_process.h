// A program run as a child process for the tests: stdin from /dev/null,
// stdout and stderr into files, an environment of the caller's choice.
//
//   test_support::ChildProcess child;
//   child.Start({program, "--help"}, {.out_path = folder.Path("out"), .err_path = ...});
//   const int code = child.Wait(std::chrono::seconds(60));  // -1: killed or no exit
//
// A child still running when the object goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

struct ChildOptions {
  std::string out_path;  // empty: /dev/null
  std::string err_path;  // empty: /dev/null
  // "NAME=value" entries; `inherit_environment` takes this process's first.
  std::vector<std::string> environment;
  bool inherit_environment = true;
  // Names (with their '=') of inherited variables to leave out.
  std::vector<std::string> drop_variables;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] with `argv`; false when it could not be started.
  bool Start(const std::vector<std::string>& argv, const ChildOptions& options = {});
  // Waits up to `limit` for the end, killing the child past it: its exit
  // code, or -1 when it did not exit by itself (or never started).
  int Wait(std::chrono::milliseconds limit);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace test_support
