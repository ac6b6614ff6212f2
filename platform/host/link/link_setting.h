// A VANTOREL_COMn setting, "LINK[,option...]", taken apart.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include "platform/host/link/link_pipeline.h"
#include "platform/host/link/link_script.h"
#include "platform/pc/machine.h"

namespace host {

struct LinkSetting {
  enum class Kind { Stdio, Fd, TcpListen, Tcp, Pty, Serial, Script };
  Kind kind = Kind::Stdio;
  int fd = -1;                     // fd:N
  std::string host = "127.0.0.1";  // tcp-listen, tcp
  int port = 0;
  std::string path;                // pty, serial, script
  bool telnet = false, utf8 = false, home = false, pace = false;
  bool telnet_passive = false;     // telnet=passive: negotiated by the BBS already
  bool detect = false;             // find out the caller's terminal before the door's first byte
  bool del_bs = false;             // del=bs: the caller's 127 reaches the door as 8
  std::string out_path;            // out=FILE, empty: none
  std::string uart = "16550a";
  uint16_t base = 0;               // 0: the machine's layout
  int irq = -1;                    // -1: the machine's layout
  uint32_t rate = 0;               // rate=N: the FOSSIL port's locked rate; 0: none
};

// The line rates a FOSSIL driver's port can be locked at (rate=N).
bool IsLockableRate(long rate);

// Whether the caller's 127 reaches the door as 8: del=bs, and the options
// for today's terminals (utf8, detect), whose Backspace sends it.
bool DelIsBackspace(const LinkSetting& setting);

// false with *error when the setting is malformed.
bool ParseLinkSetting(const std::string& text, LinkSetting* setting, std::string* error);

// The UARTs of the ports that have a setting must not answer the same I/O
// addresses (a base= onto another port's UART, or COM3/COM4 of the machine
// class's layout). false with *error, a whole line naming the setting.
bool CheckUartPlaces(const std::string (&settings)[pc::kComPorts], bool machine_ps2,
                     std::string* error);

// Open the link a setting names, with its layers, not yet registered with
// the host's waits. nullptr with *error when it cannot be opened.
std::unique_ptr<LinkPipeline> BuildLink(const LinkSetting& setting, EmulatedClock now,
                                        std::string* error);

}  // namespace host
