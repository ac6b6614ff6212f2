// The sysop's terminal view: the emulated screen drawn in a host terminal
// (ncurses), and the keys typed there as PC keys.
#pragma once
#include <memory>
#include <string>
#include "platform/pc/host_interfaces.h"

namespace host {

class TerminalView : public pc::ScreenSink, public pc::KeySource {
 public:
  // device: empty for the program's own terminal, else a terminal device path.
  // Returns nullptr and sets *error when the terminal cannot be used.
  static std::unique_ptr<TerminalView> Open(const std::string& device, std::string* error);
};

}  // namespace host
