// A fault the sysop can act on: a drop file, a configuration file, a record
// file or a command line that cannot be used. The message is one line that
// names the file (and line or key) at fault; the tools print it and end with
// exit code 64.
#pragma once
#include <stdexcept>
#include <string>

namespace bridge {

constexpr int kSetupErrorExit = 64;

class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace bridge
