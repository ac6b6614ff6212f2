/*
 * Opens a serial device raw at the rate it already has and wraps the descriptor in a transport
 * that drives its line format and modem lines. Opening asks once whether TIOCMGET works, and the
 * answer steers the transport from then on: with modem lines it asks the device, without them it
 * falls back on FdTransport. No line state is cached; queries read the device afresh, and changes
 * alter only their own bits of what was read.
 */
#include "platform/host/link/link_serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/link/link_fd.h"

namespace host {
namespace {

struct Speed {
  uint32_t rate;
  speed_t code;
};

// A rate without a row here, such as 31250, leaves the speeds in the modes as they were.
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

class SerialTransport : public FdTransport {
 public:
  SerialTransport(int fd, bool modem_lines)
      : FdTransport(fd, fd, Ownership::Own), modem_lines_(modem_lines) {}

  bool Connected() const override {
    if (!FdTransport::Connected()) return false;
    if (!modem_lines_) return true;
    int lines = 0;
    // A device that no longer answers counts as a lost carrier.
    if (ioctl(in_fd(), TIOCMGET, &lines) != 0) return false;
    return (lines & TIOCM_CAR) != 0;
  }

  // One TIOCMGET gives all four lines.
  uint8_t ModemInputs() const override {
    if (!modem_lines_) return FdTransport::ModemInputs();
    if (!FdTransport::Connected()) return 0;
    int lines = 0;
    if (ioctl(in_fd(), TIOCMGET, &lines) != 0) return 0;
    return ModemStatusBits(lines);
  }

  bool CarrierWithoutInput() const override { return modem_lines_; }

  void SetLine(uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits) override {
    if (!FdTransport::Connected()) return;
    termios modes;
    // Starts from the device's present modes, so that raw mode and CLOCAL, set at the open, stay.
    if (tcgetattr(in_fd(), &modes) != 0) return;
    ApplyLine(&modes, rate, data_bits, parity, stop_bits);
    // TCSADRAIN lets bytes already written go out in the old format before the new one applies.
    tcsetattr(in_fd(), TCSADRAIN, &modes);
  }

  // The modem hangs up when DTR drops; the carrier then follows its DCD. A
  // device without modem lines has no modem to tell: its use ends instead.
  void SetModemLines(bool dtr, bool rts) override {
    if (!modem_lines_) {
      FdTransport::SetModemLines(dtr, rts);
      return;
    }
    if (!FdTransport::Connected()) return;
    int lines = 0;
    // TIOCMSET writes the whole word, so the present lines are read first; when that fails nothing
    // is written, as a word built up from 0 would clear lines nobody asked to change.
    if (ioctl(in_fd(), TIOCMGET, &lines) != 0) return;
    lines = dtr ? (lines | TIOCM_DTR) : (lines & ~TIOCM_DTR);
    lines = rts ? (lines | TIOCM_RTS) : (lines & ~TIOCM_RTS);
    ioctl(in_fd(), TIOCMSET, &lines);
  }

 private:
  bool modem_lines_;
};

}  // namespace

uint8_t ModemStatusBits(int lines) {
  uint8_t bits = 0;
  if (lines & TIOCM_CTS) bits |= pc::SerialLink::kCts;
  if (lines & TIOCM_DSR) bits |= pc::SerialLink::kDsr;
  if (lines & TIOCM_RI) bits |= pc::SerialLink::kRing;
  if (lines & TIOCM_CAR) bits |= pc::SerialLink::kDcd;
  return bits;
}

void ApplyLine(termios* modes, uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits) {
  for (const Speed& s : kSpeeds) {
    if (s.rate == rate) {
      cfsetispeed(modes, s.code);
      cfsetospeed(modes, s.code);
    }
  }
  // The old format has to go first: on Linux CS7 OR-ed on to CS8 still reads as CS8, and an old
  // CSTOPB would outlive a change to one stop bit.
  modes->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  switch (data_bits) {
    case 5: modes->c_cflag |= CS5; break;
    case 6: modes->c_cflag |= CS6; break;
    case 7: modes->c_cflag |= CS7; break;
    default: modes->c_cflag |= CS8; break;
  }
  switch (parity) {
    case 'O': case 'o': modes->c_cflag |= PARENB | PARODD; break;
    case 'E': case 'e': modes->c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant: mark together with PARODD, space without it.
    case 'M': case 'm': modes->c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': case 's': modes->c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (stop_bits == 2) modes->c_cflag |= CSTOPB;
}

std::unique_ptr<LinkTransport> OpenSerialDevice(const std::string& device, std::string* error) {
  // O_NONBLOCK keeps the open from waiting for a carrier on a device whose CLOCAL is still off.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + device + ": " + std::strerror(errno);
    return nullptr;
  }
  termios modes;
  if (tcgetattr(fd, &modes) != 0) {
    *error = device + " is not a serial device";
    close(fd);
    return nullptr;
  }
  // Raw bytes at the rate the device has until the door sets the line; the
  // modem lines are read, not obeyed by the kernel (CLOCAL), so that a
  // carrier drop is the door's to see; no hang-up on close; no hardware
  // flow control the door did not ask for.
  speed_t in_speed = cfgetispeed(&modes), out_speed = cfgetospeed(&modes);
  MakeRaw(&modes);
  cfsetispeed(&modes, in_speed);
  cfsetospeed(&modes, out_speed);
  modes.c_cflag |= CLOCAL | CREAD;
  modes.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
  if (tcsetattr(fd, TCSANOW, &modes) != 0) {
    *error = "cannot set raw mode on " + device + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  int lines = 0;
  // Only the success of the call counts, not which lines are on: a modem with no caller yet still
  // has modem lines.
  bool modem_lines = ioctl(fd, TIOCMGET, &lines) == 0;
  return std::make_unique<SerialTransport>(fd, modem_lines);
}

}  // namespace host
