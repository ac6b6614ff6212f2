// VANTOREL_COMn settings: what they say, and the ones that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/link/link_setting.h"
#include "platform/host/link/links.h"
#include "tests/support/remove_at_exit.h"

namespace {

using Kind = host::LinkSetting::Kind;

struct GoodCase {
  const char* text;
  Kind kind;
  std::string host;
  int port;
  std::string path;
  int fd;
};

class GoodSetting : public ::testing::TestWithParam<GoodCase> {};

// The parse is an ASSERT because the field checks mean nothing once it fails; its error text is
// then printed with the failure.
TEST_P(GoodSetting, NamesTheLink) {
  const GoodCase& c = GetParam();
  host::LinkSetting s;
  std::string error;
  ASSERT_TRUE(host::ParseLinkSetting(c.text, &s, &error)) << error;
  EXPECT_EQ(s.kind, c.kind);
  EXPECT_EQ(s.host, c.host);
  EXPECT_EQ(s.port, c.port);
  EXPECT_EQ(s.path, c.path);
  EXPECT_EQ(s.fd, c.fd);
}

INSTANTIATE_TEST_SUITE_P(
    Links, GoodSetting,
    ::testing::Values(
        GoodCase{"stdio", Kind::Stdio, "127.0.0.1", 0, "", -1},
        GoodCase{"fd:3", Kind::Fd, "127.0.0.1", 0, "", 3},
        GoodCase{"tcp-listen:2323", Kind::TcpListen, "127.0.0.1", 2323, "", -1},
        GoodCase{"tcp-listen:0.0.0.0:23", Kind::TcpListen, "0.0.0.0", 23, "", -1},
        GoodCase{"tcp-listen:[::1]:65535", Kind::TcpListen, "::1", 65535, "", -1},
        GoodCase{"tcp:bbs.example:1", Kind::Tcp, "bbs.example", 1, "", -1},
        GoodCase{"pty:/tmp/door-com2", Kind::Pty, "127.0.0.1", 0, "/tmp/door-com2", -1},
        GoodCase{"serial:/dev/ttyS1", Kind::Serial, "127.0.0.1", 0, "/dev/ttyS1", -1},
        GoodCase{"script:caller.txt", Kind::Script, "127.0.0.1", 0, "caller.txt", -1}));

// One LinkSetting goes through every parse here on purpose: what an earlier text set must be gone
// after the next one, so each successful parse has to start from the defaults.
TEST(Setting, OptionsInAnyOrder) {
  host::LinkSetting s;
  std::string error;
  ASSERT_TRUE(host::ParseLinkSetting(
      "tcp-listen:2323,utf8,out=sent.bin,pace,telnet,uart=16450,base=0x2e8,irq=5,rate=115200", &s,
      &error))
      << error;
  EXPECT_TRUE(s.telnet);
  EXPECT_TRUE(s.utf8);
  EXPECT_TRUE(s.pace);
  EXPECT_EQ(s.out_path, "sent.bin");
  EXPECT_EQ(s.uart, "16450");
  EXPECT_EQ(s.base, 0x2E8);
  EXPECT_EQ(s.irq, 5);
  EXPECT_EQ(s.rate, 115200u);

  // The passive form sets both flags, so code that asks only for telnet sees it as well.
  ASSERT_TRUE(host::ParseLinkSetting("fd:7,telnet=passive,utf8", &s, &error)) << error;
  EXPECT_TRUE(s.telnet && s.telnet_passive && s.utf8);
  EXPECT_EQ(s.fd, 7);

  // The parse before this one set utf8, so finding it false shows both that the old value was
  // cleared and that detect does not turn utf8 on by itself.
  ASSERT_TRUE(host::ParseLinkSetting("fd:3,detect,del=bs", &s, &error)) << error;
  EXPECT_TRUE(s.detect && s.del_bs);
  EXPECT_FALSE(s.utf8 || s.home);

  // With no options, uart has a real default, while base 0, irq -1 and rate 0 mark values that
  // were not given. For base and rate, 0 cannot be mistaken for a given value, since base=0x0 and
  // rate=0 are refused as texts.
  ASSERT_TRUE(host::ParseLinkSetting("stdio", &s, &error));
  EXPECT_FALSE(s.telnet || s.telnet_passive || s.utf8 || s.pace || s.detect || s.del_bs);
  EXPECT_EQ(s.out_path, "");
  EXPECT_EQ(s.uart, "16550a");
  EXPECT_EQ(s.base, 0);
  EXPECT_EQ(s.irq, -1);
  EXPECT_EQ(s.rate, 0u);
  // Rates come from a fixed list rather than a range: 14400 lies between two of these and is still
  // refused among the bad cases.
  for (uint32_t rate : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
    ASSERT_TRUE(host::ParseLinkSetting("stdio,rate=" + std::to_string(rate), &s, &error)) << error;
    EXPECT_EQ(s.rate, rate);
  }
}

// The expected text is searched for anywhere in the error, so a row need only hold the part that
// tells its reason from the others.
struct BadCase {
  const char* text;
  const char* says;  // part of the error
};

class BadSetting : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSetting, IsRefusedWithAReason) {
  host::LinkSetting s;
  std::string error;
  EXPECT_FALSE(host::ParseLinkSetting(GetParam().text, &s, &error));
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// A UART takes eight ports from its base, which decides the base rows. 0xfff9 + 7 is 0x10000, one
// past the last port, so 0xfff8 is the highest base that fits. A base below a taken port can still
// cover it: 0x1a reaches 0x21 and so covers 0x20, and 0x3b3 ends exactly on 0x3BA. Keywords and
// values are matched by case (STDIO, 16550A, Passive), but hex digits may be capitals: 0xFFFF is
// read as a number and fails only for its size. Numbers take no plus sign and no trailing text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSetting,
    ::testing::Values(BadCase{"", "no link"}, BadCase{"modem", "unknown link \"modem\""},
                      BadCase{"STDIO", "unknown link"}, BadCase{"fd:", "not a descriptor"},
                      BadCase{"fd:x", "not a descriptor"}, BadCase{"fd:-1", "not a descriptor"},
                      BadCase{"tcp-listen:0", "bad port number \"0\""},
                      BadCase{"tcp-listen:65536", "bad port number"},
                      BadCase{"tcp-listen:x", "bad port number"},
                      BadCase{"tcp-listen:host:", "bad port number"},
                      BadCase{"tcp-listen::23", "empty host"},
                      BadCase{"tcp:2323", "HOST:PORT"}, BadCase{"tcp:h:+23", "bad port number"},
                      BadCase{"pty:", "missing path"}, BadCase{"serial:", "missing path"},
                      BadCase{"script:", "missing path"},
                      BadCase{"stdio,", "empty option"}, BadCase{"stdio,,telnet", "empty option"},
                      BadCase{"stdio,telnett", "unknown option \"telnett\""},
                      BadCase{"stdio,telnet=", "expected telnet or telnet=passive"},
                      BadCase{"stdio,telnet=Passive", "telnet=Passive: expected"},
                      BadCase{"stdio,out=", "missing file name"},
                      BadCase{"stdio,uart=16550A", "uart=16550A"},
                      BadCase{"stdio,uart=8250", "uart=8250"},
                      BadCase{"stdio,base=2f8", "base=2f8"},
                      BadCase{"stdio,base=0x", "base=0x"},
                      BadCase{"stdio,base=0x0", "base=0x0"},
                      BadCase{"stdio,base=0x10000", "base=0x10000"},
                      BadCase{"stdio,base=0xg", "base=0xg"},
                      BadCase{"stdio,irq=16", "irq=16"}, BadCase{"stdio,irq=", "irq="},
                      BadCase{"stdio,rate=", "rate="}, BadCase{"stdio,rate=0", "rate=0"},
                      BadCase{"stdio,rate=14400", "rate=14400"},
                      BadCase{"stdio,rate=115201", "rate=115201"},
                      BadCase{"stdio,rate=+9600", "rate=+9600"},
                      BadCase{"stdio,rate=9600bps", "rate=9600bps"},
                      BadCase{"stdio,rate=230400", "not a line rate"},
                      BadCase{"stdio,telnet,telnet", "option telnet given twice"},
                      BadCase{"tcp:h:23,utf8,pace,utf8", "option utf8 given twice"},
                      BadCase{"stdio,pace,pace", "option pace given twice"},
                      BadCase{"stdio,del=", "del=: expected del=bs"},
                      BadCase{"stdio,del=BS", "del=BS: expected del=bs"},
                      BadCase{"stdio,del", "unknown option \"del\""},
                      BadCase{"stdio,detect=on", "unknown option \"detect=on\""},
                      BadCase{"stdio,detect,detect", "option detect given twice"},
                      BadCase{"stdio,out=a,out=b", "option out given twice"},
                      BadCase{"stdio,uart=16450,uart=16550a", "option uart given twice"},
                      BadCase{"stdio,base=0x2f8,base=0x3f8", "option base given twice"},
                      BadCase{"stdio,irq=3,irq=3", "option irq given twice"},
                      BadCase{"stdio,rate=2400,rate=9600", "option rate given twice"},
                      // A UART where it cannot be: past the last port, over the
                      // PC's own devices, on a line they use.
                      BadCase{"stdio,base=0xfff9",
                              "base=0xfff9: the UART's eight registers do not fit"},
                      BadCase{"stdio,base=0xFFFF", "do not fit"},
                      BadCase{"stdio,base=0x20",
                              "would cover port 0x20, which the PC's own devices answer"},
                      BadCase{"stdio,base=0x1a", "port 0x20"},
                      BadCase{"stdio,base=0x9c", "port 0xA0"},
                      BadCase{"stdio,base=0xa1", "port 0xA1"},
                      BadCase{"stdio,base=0x3d8", "port 0x3DA"},
                      BadCase{"stdio,base=0x3b3", "port 0x3BA"},
                      BadCase{"stdio,irq=0", "irq=0: the line of the timer"},
                      BadCase{"stdio,irq=1", "irq=1: the line of the keyboard"},
                      BadCase{"stdio,irq=2", "irq=2: the line of the cascade"}));

// Both builds that use this clock are expected to fail, so a time that stands still is enough.
uint64_t NoClock() { return 0; }

// The caller's DEL is Backspace wherever the options are for today's
// terminals, and still the glyph where none is given.
TEST(Setting, DelIsBackspaceWithDelBsUtf8OrDetectOnly) {
  // The rows with home or telnet=passive alone stay false, so in the last row it is detect that
  // makes the answer true.
  struct Case {
    const char* text;
    bool backspace;
  } cases[] = {{"stdio", false},          {"stdio,home", false},       {"fd:7,telnet=passive", false},
               {"stdio,del=bs", true},    {"stdio,utf8", true},        {"stdio,detect", true},
               {"fd:7,telnet,detect,home", true}};
  for (const Case& c : cases) {
    host::LinkSetting s;
    std::string error;
    ASSERT_TRUE(host::ParseLinkSetting(c.text, &s, &error)) << c.text << ": " << error;
    EXPECT_EQ(host::DelIsBackspace(s), c.backspace) << c.text;
  }
}

// Parsing accepts both texts, since it does not check whether the files can be used; the failure
// comes only from BuildLink, and its error must name the path.
TEST(BuildLink, FilesThatCannotBeUsedAreErrorsNamingThem) {
  host::LinkSetting s;
  std::string error;
  ASSERT_TRUE(host::ParseLinkSetting("script:/nonexistent/caller.txt", &s, &error));
  EXPECT_FALSE(host::BuildLink(s, &NoClock, &error));
  EXPECT_NE(error.find("/nonexistent/caller.txt"), std::string::npos) << error;

  // The capture file is opened before anything waits for a caller.
  ASSERT_TRUE(host::ParseLinkSetting("tcp-listen:2323,out=/nonexistent/sent.bin", &s, &error));
  // Nothing here connects to port 2323, so a build that waited for its caller first would hang
  // instead of returning this error.
  EXPECT_FALSE(host::BuildLink(s, &NoClock, &error));
  EXPECT_NE(error.find("out=/nonexistent/sent.bin"), std::string::npos) << error;
}

TEST(OpenLink, FillsThePortAndHandsTheLinkOver) {
  // The process id keeps test programs that run at the same time from sharing one script file.
  std::string script = ::testing::TempDir() + "link_setting_test." + std::to_string(getpid());
  // Registered before the file is created, so an ASSERT that leaves the test early cannot skip it.
  testsupport::RemoveAtExit(script);
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_TRUE(f);
  fputs("hi", f);
  fclose(f);
  pc::ComPortConfig port;
  std::string error;
  auto link = host::OpenLink(2, "script:" + script + ",uart=8250b,base=0x3e8,irq=4,rate=57600",
                             &port, &error);
  ASSERT_TRUE(link) << error;
  // The port refers to the same object that the returned pointer holds, so port.link may be used
  // only as long as link lives.
  EXPECT_EQ(port.link, link.get());
  EXPECT_EQ(port.uart, "8250b");
  EXPECT_EQ(port.base, 0x3E8);
  EXPECT_EQ(port.irq, 4);
  // The rate option arrives under another name, as the port's locked rate.
  EXPECT_EQ(port.locked_rate, 57600u);
  link->Finish();

  // A fresh config, because the first one already has a link: only here can a null link show that
  // a refused setting hands nothing over.
  pc::ComPortConfig untouched;
  EXPECT_FALSE(host::OpenLink(1, "bogus", &untouched, &error));
  EXPECT_EQ(untouched.link, nullptr);
  EXPECT_NE(error.find("bogus"), std::string::npos);
}

}  // namespace
