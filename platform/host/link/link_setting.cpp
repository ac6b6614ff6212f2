/*
 * Turns the text of a COM port setting into a LinkSetting and that into an open link.
 * ParseLinkSetting cuts the text at its commas, gives the first part to ParseLink and the others
 * to ParseOption one at a time, and hands the result over only when every part was accepted.
 * BuildLink then takes the finished setting, opens its capture file and transport, and stacks the
 * codecs that the flags ask for. CheckUartPlaces parses all the settings again by itself and
 * compares the addresses of their UARTs, opening nothing. A failure comes back as false or nullptr
 * with the reason in *error.
 */
#include "platform/host/link/link_setting.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/host/decimal_text.h"
#include "platform/host/link/link_backspace.h"
#include "platform/host/link/link_detect.h"
#include "platform/host/link/link_fd.h"
#include "platform/host/link/link_home.h"
#include "platform/host/link/link_pty.h"
#include "platform/host/link/link_serial.h"
#include "platform/host/link/link_tcp.h"
#include "platform/host/link/link_telnet.h"
#include "platform/host/link/link_utf8.h"
#include "platform/pc/uart_ports.h"

namespace host {
namespace {

// Port 0 is refused along with anything above 65535. On failure *port keeps its old value.
bool Port(const std::string& text, int* port) {
  long v = 0;
  if (!ParseDecimal(text, 1, 65535, &v)) return false;
  *port = static_cast<int>(v);
  return true;
}

// The digits come out lowest first, so each is put in front of the ones before it: 0x3F8 gives 8,
// then F, then 3. The loop tests at its end so that 0 still yields one digit, "0x0".
std::string Hex(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return "0x" + text;
}

// "[v6]" -> "v6"; anything else as it is.
std::string Unbracket(const std::string& host) {
  // The size test comes first because front() and back() must not be called on an empty string.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// Fills in the kind and only the fields that belong to it; the others keep their defaults. A
// failure can leave *s half filled, so the caller passes a scratch copy.
bool ParseLink(const std::string& link, LinkSetting* s, std::string* error) {
  // Matches a prefix and stores what follows it; *rest is untouched when there is no match. The
  // prefixes include their colon, so "tcp:" does not match "tcp-listen:2323". A link shorter than
  // the prefix simply compares unequal.
  auto after = [&](const std::string& prefix, std::string* rest) {
    if (link.compare(0, prefix.size(), prefix) != 0) return false;
    *rest = link.substr(prefix.size());
    return true;
  };
  std::string rest;
  if (link == "stdio") {
    s->kind = LinkSetting::Kind::Stdio;
  } else if (after("fd:", &rest)) {
    s->kind = LinkSetting::Kind::Fd;
    long fd = 0;
    if (!ParseDecimal(rest, 0, 1000000, &fd)) {
      *error = "not a descriptor number: \"" + rest + "\"";
      return false;
    }
    s->fd = static_cast<int>(fd);
  } else if (after("tcp-listen:", &rest)) {
    s->kind = LinkSetting::Kind::TcpListen;
    // The last colon splits off the port, so the colons inside an IPv6 address stay with the host:
    // "[::1]:2323" gives host "::1" and port 2323. Without a colon the whole rest is the port, and
    // the host keeps its default of 127.0.0.1.
    size_t colon = rest.rfind(':');
    std::string port_text = colon == std::string::npos ? rest : rest.substr(colon + 1);
    if (colon != std::string::npos) {
      s->host = Unbracket(rest.substr(0, colon));
      if (s->host.empty()) {
        *error = "empty host before the port";
        return false;
      }
    }
    if (!Port(port_text, &s->port)) {
      *error = "bad port number \"" + port_text + "\"";
      return false;
    }
  } else if (after("tcp:", &rest)) {
    s->kind = LinkSetting::Kind::Tcp;
    size_t colon = rest.rfind(':');
    // Unlike tcp-listen, an outgoing connection has no default host, so both a missing colon and
    // nothing before it are errors.
    if (colon == std::string::npos || colon == 0) {
      *error = "expected tcp:HOST:PORT";
      return false;
    }
    s->host = Unbracket(rest.substr(0, colon));
    std::string port_text = rest.substr(colon + 1);
    if (!Port(port_text, &s->port)) {
      *error = "bad port number \"" + port_text + "\"";
      return false;
    }
  } else if (after("pty:", &rest) || after("serial:", &rest) || after("script:", &rest)) {
    // Whichever prefix matched has already set rest, so the kind is read from the link's start
    // once more. The path may hold colons but no comma, since the setting was cut at its commas
    // before.
    s->kind = link.compare(0, 4, "pty:") == 0      ? LinkSetting::Kind::Pty
              : link.compare(0, 7, "serial:") == 0 ? LinkSetting::Kind::Serial
                                                   : LinkSetting::Kind::Script;
    if (rest.empty()) {
      *error = "missing path after " + link;
      return false;
    }
    s->path = rest;
  } else {
    *error = "unknown link \"" + link + "\"";
    return false;
  }
  return true;
}

bool ParseOption(const std::string& option, LinkSetting* s, std::string* error) {
  if (option == "telnet") {
    s->telnet = true;
  } else if (option.compare(0, 7, "telnet=") == 0) {
    if (option != "telnet=passive") {
      *error = option + ": expected telnet or telnet=passive";
      return false;
    }
    // Passive sets both flags because BuildLink adds the telnet codec on s->telnet alone and
    // passes telnet_passive to it.
    s->telnet = s->telnet_passive = true;
  } else if (option == "utf8") {
    s->utf8 = true;
  } else if (option == "home") {
    s->home = true;
  } else if (option == "detect") {
    s->detect = true;
  } else if (option.compare(0, 4, "del=") == 0) {
    if (option != "del=bs") {
      *error = option + ": expected del=bs";
      return false;
    }
    s->del_bs = true;
  } else if (option == "pace") {
    s->pace = true;
  } else if (option.compare(0, 4, "out=") == 0) {
    s->out_path = option.substr(4);
    if (s->out_path.empty()) {
      *error = "out=: missing file name";
      return false;
    }
  } else if (option.compare(0, 5, "uart=") == 0) {
    std::string chip = option.substr(5);
    if (chip != "16550a" && chip != "16550" && chip != "16450" && chip != "8250b") {
      *error = "uart=" + chip + ": not one of 16550a, 16550, 16450, 8250b";
      return false;
    }
    s->uart = chip;
  } else if (option.compare(0, 5, "base=") == 0) {
    std::string hex = option.substr(5);
    // Accepts 0x and one to four hex digits, so the strtol below cannot overflow and its result is
    // at most 0xFFFF.
    bool ok = hex.size() > 2 && hex.size() <= 6 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X');
    for (size_t i = 2; ok && i < hex.size(); ++i) {
      char c = hex[i];
      ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    long v = ok ? std::strtol(hex.c_str() + 2, nullptr, 16) : 0;
    // Zero is refused because a base of 0 in LinkSetting means the machine's own layout.
    if (!ok || v == 0) {
      *error = "base=" + hex + ": expected an I/O address 0x0001 to 0xFFFF";
      return false;
    }
    // With eight registers the highest base that passes is 0xFFF8, whose last register is at
    // 0xFFFF.
    if (v > 0x10000 - pc::kUartPorts) {
      *error = "base=" + hex + ": the UART's eight registers do not fit below 0x10000";
      return false;
    }
    if (uint16_t taken = pc::BoardPortAmong(static_cast<uint16_t>(v)); taken != 0) {
      *error = "base=" + hex + ": the UART would cover port " + Hex(taken) +
               ", which the PC's own devices answer";
      return false;
    }
    s->base = static_cast<uint16_t>(v);
  } else if (option.compare(0, 5, "rate=") == 0) {
    std::string n = option.substr(5);
    long v = 0;
    // The order matters: v holds the parsed number only once ParseDecimal has succeeded.
    if (!ParseDecimal(n, 1, 1000000000, &v) || !IsLockableRate(v)) {
      *error = "rate=" + n + ": not a line rate the FOSSIL driver runs (300, 600, 1200, 2400, "
               "4800, 9600, 19200, 38400, 57600 or 115200)";
      return false;
    }
    s->rate = static_cast<uint32_t>(v);
  } else if (option.compare(0, 4, "irq=") == 0) {
    std::string n = option.substr(4);
    long v = 0;
    if (!ParseDecimal(n, 0, 15, &v)) {
      *error = "irq=" + n + ": expected an IRQ line 0 to 15";
      return false;
    }
    if (pc::BoardIrq(static_cast<int>(v))) {
      // Indexed by the IRQ number itself, so the table needs an entry for every line that
      // pc::BoardIrq reports as taken.
      static constexpr const char* kUsers[] = {"the timer", "the keyboard",
                                               "the cascade to the second interrupt controller"};
      *error = "irq=" + n + ": the line of " + kUsers[v] + ", not free for a UART";
      return false;
    }
    s->irq = static_cast<int>(v);
  } else {
    *error = "unknown option \"" + option + "\"";
    return false;
  }
  return true;
}

}  // namespace

bool DelIsBackspace(const LinkSetting& setting) {
  return setting.del_bs || setting.utf8 || setting.detect;
}

bool IsLockableRate(long rate) {
  static constexpr long kRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  for (long r : kRates)
    if (r == rate) return true;
  return false;
}

bool ParseLinkSetting(const std::string& text, LinkSetting* setting, std::string* error) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Every comma ends a part, so "stdio,,utf8" has an empty second part, refused below. Empty text
  // still gives one empty part, which keeps parts[0] valid. At the last part comma is npos, and
  // substr stops at the end of the text.
  for (;;) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Parsed into a local copy, so that *setting is unchanged when any part is refused.
  LinkSetting s;
  if (parts[0].empty()) {
    *error = "no link given";
    return false;
  }
  if (!ParseLink(parts[0], &s, error)) return false;
  std::vector<std::string> given;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) {
      *error = "empty option";
      return false;
    }
    // An option given twice is a mistake either way: the same one twice
    // says nothing, two different values of one cannot both hold.
    const std::string name = parts[i].substr(0, parts[i].find('='));
    // Only the text before '=' is compared, so "telnet,telnet=passive" counts as the same option
    // twice.
    if (std::find(given.begin(), given.end(), name) != given.end()) {
      *error = "option " + name + " given twice";
      return false;
    }
    given.push_back(name);
    if (!ParseOption(parts[i], &s, error)) return false;
  }
  *setting = s;
  return true;
}

// Each port is compared with the ones placed before it, so every pair is looked at once and the
// first overlap ends the check.
bool CheckUartPlaces(const std::string (&settings)[pc::kComPorts], bool machine_ps2,
                     std::string* error) {
  struct Placed {
    int com;
    pc::UartPlace place;
    bool moved;
  };
  std::vector<Placed> placed;
  for (int i = 0; i < pc::kComPorts; ++i) {
    LinkSetting s;
    std::string ignored;
    // A setting that does not parse is reported when its link is opened.
    if (settings[i].empty() || !ParseLinkSetting(settings[i], &s, &ignored)) continue;
    pc::ComPortConfig port;
    port.base = s.base;
    port.irq = s.irq;
    const Placed p{i + 1, pc::UartPlaceFor(i + 1, port, machine_ps2), s.base != 0};
    for (const Placed& other : placed) {
      // Two blocks of registers overlap when their bases are less than kUartPorts apart in either
      // direction. With eight registers, 0x3F8 and 0x3FC are 4 apart and clash, while 0x3F0 and
      // 0x3F8 are 8 apart and just fit.
      const int distance = static_cast<int>(p.place.base) - static_cast<int>(other.place.base);
      if (distance <= -pc::kUartPorts || distance >= pc::kUartPorts) continue;
      // The port whose base= put it there is the one to name.
      const Placed& named = p.moved || !other.moved ? p : other;
      // Comparing addresses works because named is a reference to p or other, not a copy.
      const Placed& clashes = &named == &p ? other : p;
      *error = "VANTOREL_COM" + std::to_string(named.com) + "=" + settings[named.com - 1] +
               ": its UART at " + Hex(named.place.base) + " overlaps COM" +
               std::to_string(clashes.com) + "'s at " + Hex(clashes.place.base);
      return false;
    }
    placed.push_back(p);
  }
  return true;
}

std::unique_ptr<LinkPipeline> BuildLink(const LinkSetting& s, EmulatedClock now,
                                        std::string* error) {
  // The capture file first: a setting that cannot be used must fail before
  // the program waits for a caller.
  std::unique_ptr<CaptureOut> capture;
  if (!s.out_path.empty()) {
    capture = CaptureOut::Open(s.out_path, error);
    if (!capture) return nullptr;
  }
  std::unique_ptr<LinkTransport> transport;
  // Some of these block: tcp-listen waits for a caller and pty for a program to open the other
  // side.
  switch (s.kind) {
    case LinkSetting::Kind::Stdio: transport = OpenStdioTransport(error); break;
    case LinkSetting::Kind::Fd: transport = OpenInheritedFdTransport(s.fd, error); break;
    case LinkSetting::Kind::TcpListen: transport = ListenForCaller(s.host, s.port, error); break;
    case LinkSetting::Kind::Tcp: transport = ConnectOut(s.host, s.port, error); break;
    case LinkSetting::Kind::Pty: transport = OpenPseudoTerminal(s.path, error); break;
    case LinkSetting::Kind::Serial: transport = OpenSerialDevice(s.path, error); break;
    case LinkSetting::Kind::Script: transport = OpenScript(s.path, now, error); break;
  }
  if (!transport) return nullptr;
  std::vector<std::unique_ptr<LinkCodec>> codecs;
  // The codec order is fixed here and not by the setting: options only set flags, so "utf8,telnet"
  // and "telnet,utf8" build the same list, with telnet last.
  if (DelIsBackspace(s)) codecs.push_back(std::make_unique<DelAsBackspaceCodec>());
  if (s.detect) {
    // It holds the home and utf8 layers, with what it finds added.
    codecs.push_back(std::make_unique<DetectCodec>(now, s.home, s.utf8));
  } else {
    if (s.home) codecs.push_back(std::make_unique<HomeOnClearCodec>());
    if (s.utf8) codecs.push_back(std::make_unique<Utf8Codec>());
  }
  if (s.telnet) codecs.push_back(std::make_unique<TelnetCodec>(s.telnet_passive));
  // The capture pointer is null here when the setting has no out= option.
  return std::make_unique<LinkPipeline>(std::move(transport), std::move(codecs),
                                        std::move(capture), s.pace);
}

}  // namespace host
