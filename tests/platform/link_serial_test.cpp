// serial:DEVICE, tried on a pseudo-terminal (a device with termios but
// without modem lines).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/host/link/link_serial.h"
#include "platform/host/link/link_setting.h"
#include "tests/support/link_test_io.h"

namespace {

using linktest::Open;

class SerialDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    device = ptsname(master);
    // Keep the device open on this side too, so its settings can be read.
    probe = open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    std::string error;
    link = Open("serial:" + device, &error);
    ASSERT_TRUE(link) << error;
  }
  void TearDown() override {
    link.reset();
    if (probe >= 0) close(probe);
    if (master >= 0) close(master);
  }
  termios Modes() {
    termios t{};
    tcgetattr(probe, &t);
    return t;
  }
  speed_t Speed() {
    termios t = Modes();
    return cfgetospeed(&t);
  }
  int master = -1, probe = -1;
  std::string device;
  std::unique_ptr<host::LinkPipeline> link;
};

TEST_F(SerialDevice, OpensRawWithoutHangUpOnCloseIgnoringModemControl) {
  termios t = Modes();
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // A device without modem lines: the carrier is up while it can be used,
  // the modem always ready and never ringing.
  EXPECT_TRUE(link->Carrier());
  EXPECT_EQ(link->ModemInputs(), 0xB0);
}

struct ModemBitsCase {
  int lines;      // TIOCMGET word
  uint8_t bits;   // MSR bits 4-7
};

TEST(SerialModemLines, EachInputLineHasItsStatusBit) {
  static const ModemBitsCase kCases[] = {
      {0, 0x00},
      {TIOCM_CTS, 0x10},
      {TIOCM_DSR, 0x20},
      {TIOCM_RI, 0x40},
      {TIOCM_CAR, 0x80},
      {TIOCM_CTS | TIOCM_DSR | TIOCM_CAR, 0xB0},
      {TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CAR, 0xF0},
      // The PC's own outputs and the other lines show nothing.
      {TIOCM_DTR | TIOCM_RTS | TIOCM_LE | TIOCM_ST | TIOCM_SR, 0x00},
      {~0, 0xF0},
  };
  for (const ModemBitsCase& c : kCases) EXPECT_EQ(host::ModemStatusBits(c.lines), c.bits) << c.lines;
}

struct LineCase {
  uint32_t rate;
  uint8_t data_bits;
  char parity;
  uint8_t stop_bits;
  speed_t speed;
  tcflag_t size;
  tcflag_t parity_flags;  // of PARENB | PARODD | CMSPAR
  bool two_stop;
};

class SerialLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLine, TheDoorsLineBecomesTheDevicesModes) {
  const LineCase& c = GetParam();
  termios t{};
  cfmakeraw(&t);
  cfsetispeed(&t, B4800);
  cfsetospeed(&t, B4800);
  t.c_cflag |= CLOCAL | CREAD | CSTOPB | PARENB | PARODD;
  host::ApplyLine(&t, c.rate, c.data_bits, c.parity, c.stop_bits);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ(t.c_cflag & CSIZE, c.size);
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity_flags);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialLine,
    ::testing::Values(LineCase{9600, 8, 'N', 1, B9600, CS8, 0, false},
                      LineCase{2400, 7, 'E', 2, B2400, CS7, PARENB, true},
                      LineCase{38400, 7, 'e', 1, B38400, CS7, PARENB, false},
                      LineCase{300, 5, 'O', 1, B300, CS5, PARENB | PARODD, false},
                      LineCase{115200, 6, 'M', 1, B115200, CS6, PARENB | PARODD | CMSPAR, false},
                      LineCase{57600, 8, 's', 2, B57600, CS8, PARENB | CMSPAR, true},
                      // A rate the host has no speed for keeps the rate.
                      LineCase{12345, 9, '?', 3, B4800, CS8, 0, false}));

TEST_F(SerialDevice, TheRateReachesTheDevice) {
  link->SetLine(2400, 8, 'N', 1);
  EXPECT_EQ(Speed(), static_cast<speed_t>(B2400));
  link->SetLine(12345, 8, 'N', 1);
  EXPECT_EQ(Speed(), static_cast<speed_t>(B2400));
  link->SetLine(19200, 8, 'N', 1);
  EXPECT_EQ(Speed(), static_cast<speed_t>(B19200));
}

TEST_F(SerialDevice, BytesPassAndTheDeviceGoingAwayDropsTheCarrier) {
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>("\r\n\xFF"), 3), 3u);
  link->BeforeWait();  // the door waits: its output goes out
  std::string got;
  char buf[8];
  pollfd p{master, POLLIN, 0};
  while (got.size() < 3 && poll(&p, 1, 5000) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "\r\n\xFF");
  close(probe);
  probe = -1;
  close(master);
  master = -1;
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(link->ModemInputs(), 0x30);
}

// A device without modem lines cannot signal the modem to hang up: dropping
// DTR ends its use, so the carrier drops as for any other link.
TEST_F(SerialDevice, DroppingDtrWithoutModemLinesEndsTheCall) {
  EXPECT_TRUE(link->Carrier());
  link->SetModemLines(true, false);
  EXPECT_TRUE(link->Carrier());
  link->SetModemLines(false, true);
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(link->Fd(), -1);
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>("x"), 1), 1u);  // goes nowhere
}

TEST(SerialOpen, WhatIsNotASerialDeviceIsRefused) {
  std::string error;
  EXPECT_FALSE(Open("serial:/nonexistent/ttyS9", &error));
  EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos) << error;
  EXPECT_FALSE(Open("serial:/dev/null", &error));
  EXPECT_NE(error.find("not a serial device"), std::string::npos) << error;
}

}  // namespace
