/*
 * Checks how the text of a drop file becomes the caller's record, and how bad text or an
 * unsuitable handle is refused. The tests start from a known good list of lines for a format,
 * change single lines in a copy, join them into a text and parse it. They then compare the
 * record's fields, or catch the SetupError and compare its message in full. The lists are shared,
 * so changing one of their lines changes what several tests expect. The handle check goes one step
 * further and runs parsed records against real descriptors.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/drop_file.h"
#include "bridge/setup_error.h"

namespace {

using bridge::CallerLine;
using bridge::DropInfo;
using bridge::DropKind;

// With final_end false the last line stays unterminated: {"a", "b"} with "\n" gives "a\nb" instead
// of "a\nb\n". An empty list gives an empty text either way.
std::string Join(const std::vector<std::string>& lines, const std::string& end, bool final_end = true) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_end) out += end;
  }
  return out;
}

const std::vector<std::string> kDoor32 = {"2", "7", "38400", "Somebbs 1.0", "12", "Jane Doe",
                                          "JDoe", "100", "54", "1", "3"};

std::vector<std::string> DoorSys() {
  std::vector<std::string> l = {"COM2:", "2400", "8", "4", "19200", "Y", "Y", "Y", "Y",
                                "Jane Doe", "Springfield", "555-0100", "555-0199", "SECRETPW",
                                "110", "1456", "03/14/88", "7560", "126", "GR", "23", "Y",
                                "1,2,3", "7", "01/01/99", "1", "Y", "5", "9", "0", "999999"};
  return l;
}

const std::vector<std::string> kDorInfo = {"Some Board", "Dick", "Dennison", "COM1", "2400 BAUD,N,8,1",
                                           "0", "Jose", "Canseco", "Middletown NY", "1", "10", "60", "-1"};

DropInfo Parse(const std::string& name, const std::string& content) {
  return bridge::ParseDropFile(name, content);
}

// A text that parses gives "(no error)", so an error that fails to appear shows up as a plain
// mismatch. Other exception types are not caught here and fail the test.
std::string ErrorOf(const std::string& name, const std::string& content) {
  try {
    Parse(name, content);
  } catch (const bridge::SetupError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Door32Sys, FieldsAsTheDoorNeedsThem) {
  DropInfo d = Parse("door32.sys", Join(kDoor32, "\r\n"));
  EXPECT_EQ(d.kind, DropKind::Door32Sys);
  EXPECT_EQ(d.line, CallerLine::Socket);
  EXPECT_EQ(d.handle, 7);
  EXPECT_EQ(d.connect_rate, 38400);
  EXPECT_EQ(d.user_name, "JDoe");
  // The second name differs by format: here it is the real name beside the alias, while for
  // DOOR.SYS and DORINFO it is the town.
  EXPECT_EQ(d.second_name, "Jane Doe");
  EXPECT_EQ(d.security, 100);
  // The record counts seconds while this format gives minutes: 54 becomes 3240.
  EXPECT_EQ(d.seconds_left, 54 * 60);
  EXPECT_TRUE(d.ansi);
  EXPECT_EQ(d.node, 3);
}

TEST(Door32Sys, TypesAliasAndLimits) {
  auto lines = kDoor32;
  lines[0] = "0";
  lines[6] = "";        // no alias: the real name
  lines[7] = "9999";    // more than the record's byte holds
  lines[8] = "-5";      // no time left
  lines[9] = "0";
  DropInfo d = Parse("DOOR32.SYS", Join(lines, "\n"));
  EXPECT_EQ(d.line, CallerLine::Local);
  EXPECT_EQ(d.user_name, "Jane Doe");
  EXPECT_EQ(d.security, 255);
  EXPECT_EQ(d.seconds_left, 0);
  EXPECT_FALSE(d.ansi);
  // Only the type line changes from the record above; with the 2 of the first test, all three
  // types 0 to 2 are covered.
  lines[0] = "1";
  EXPECT_EQ(Parse("Door32.Sys", Join(lines, "\n")).line, CallerLine::Serial);
}

TEST(DoorSys, FieldsAsTheDoorNeedsThem) {
  DropInfo d = Parse("DOOR.SYS", Join(DoorSys(), "\r\n"));
  EXPECT_EQ(d.kind, DropKind::DoorSys);
  EXPECT_EQ(d.line, CallerLine::ComPort);
  EXPECT_EQ(d.com_port, 2);
  EXPECT_EQ(d.connect_rate, 2400);
  EXPECT_EQ(d.node, 4);
  EXPECT_EQ(d.user_name, "Jane Doe");
  EXPECT_EQ(d.second_name, "Springfield");
  EXPECT_EQ(d.security, 110);
  EXPECT_EQ(d.seconds_left, 7560);
  EXPECT_TRUE(d.ansi);
  EXPECT_EQ(d.upload_count, 5);
  EXPECT_EQ(d.download_count, 9);
}

TEST(DoorSys, NewerFormAliasOlderFormMinutesAndLocal) {
  auto lines = DoorSys();
  lines.resize(52, "");
  lines[35] = "JD";
  EXPECT_EQ(Parse("door.sys", Join(lines, "\n")).user_name, "JD");
  lines = DoorSys();
  lines[0] = "COM0:";
  lines[17] = "";      // no seconds: the minutes
  lines[19] = "NG";
  lines.resize(20);    // nothing past the graphics line
  DropInfo d = Parse("door.sys", Join(lines, "\n"));
  EXPECT_EQ(d.line, CallerLine::Local);
  EXPECT_EQ(d.seconds_left, 126 * 60);
  EXPECT_FALSE(d.ansi);
  EXPECT_EQ(d.upload_count, 0);
}

// The public sample layouts as a BBS writes them, in drop_samples/: the
// 52-line form names the caller by the alias of line 36 (line 35 is the
// sysop's name, 37 the event time); the 31-line form has no alias, so the
// caller is the full name of line 10.
std::string SampleFile(const std::string& name) {
  // The samples are found beside this source, so the path the compiler recorded must contain a
  // slash and still be reachable when the test runs. A sample that cannot be opened reads as empty
  // text and is reported by name below.
  std::string here = __FILE__;
  std::ifstream in(here.substr(0, here.find_last_of('/')) + "/drop_samples/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

TEST(DoorSys, SampleLayoutsNameTheCaller) {
  struct Case {
    const char* sample;
    size_t lines;
    const char* name;
  };
  for (const Case& c : {Case{"DOOR-52.SYS", 52, "Stud"}, Case{"DOOR-31.SYS", 31, "Jane Doe"}}) {
    const std::string content = SampleFile(c.sample);
    // Counts line ends, so the sample's last line must be terminated too. It catches a sample that
    // lost or gained a line, which would shift the fields or turn one form into the other.
    EXPECT_EQ(static_cast<size_t>(std::count(content.begin(), content.end(), '\n')), c.lines) << c.sample;
    DropInfo d = Parse("DOOR.SYS", content);
    EXPECT_EQ(d.user_name, c.name) << c.sample;
    EXPECT_EQ(d.second_name, "Springfield, IL") << c.sample;
    EXPECT_EQ(d.node, 1) << c.sample;
    EXPECT_EQ(d.security, 110) << c.sample;
    EXPECT_EQ(d.seconds_left, 7560) << c.sample;
    EXPECT_EQ(d.upload_count, 5) << c.sample;
    EXPECT_EQ(d.download_count, 9) << c.sample;
  }
}

TEST(DoorSys, PasswordAndPhoneNumbersGoNowhere) {
  DropInfo d = Parse("door.sys", Join(DoorSys(), "\n"));
  for (const std::string& field : {d.user_name, d.second_name, d.file}) {
    EXPECT_EQ(field.find("SECRETPW"), std::string::npos);
    // Both phone numbers, 555-0100 and 555-0199, begin with this text, so one search covers them.
    EXPECT_EQ(field.find("555-01"), std::string::npos);
  }
  // A file whose lines moved, so that the password sits where the security
  // level is read: the message names the line but never shows it.
  auto lines = DoorSys();
  lines[14] = "SECRETPW";
  std::string error = ErrorOf("door.sys", Join(lines, "\n"));
  EXPECT_EQ(error, "door.sys:15: security level: not a number");
}

TEST(DorInfoDef, FieldsAndTheNodeOfItsName) {
  // The node comes from the digit in the file name, here 3, and the directory before it does not
  // matter.
  DropInfo d = Parse("/bbs/DORINFO3.DEF", Join(kDorInfo, "\r\n"));
  EXPECT_EQ(d.kind, DropKind::DorInfoDef);
  EXPECT_EQ(d.line, CallerLine::ComPort);
  EXPECT_EQ(d.com_port, 1);
  EXPECT_EQ(d.connect_rate, 2400);
  EXPECT_EQ(d.user_name, "Jose Canseco");
  EXPECT_EQ(d.second_name, "Middletown NY");
  EXPECT_TRUE(d.ansi);
  EXPECT_EQ(d.security, 10);
  EXPECT_EQ(d.seconds_left, 3600);
  EXPECT_EQ(d.node, 3);
  auto lines = kDorInfo;
  // With the last name empty the result must be the first name alone, without a trailing space.
  lines[7] = "";
  lines[3] = "COM0";
  d = Parse("dorinfo.def", Join(lines, "\n"));
  EXPECT_EQ(d.user_name, "Jose");
  EXPECT_EQ(d.line, CallerLine::Local);
  // No digit in the name means no node at all, which is distinct from a node of 0.
  EXPECT_FALSE(d.node.has_value());
}

// The same fields however the lines end, with or without a final line end,
// with a byte-order mark or a DOS end-of-file byte.
TEST(DropLines, EveryLineEndGivesTheSameFields) {
  const std::string base = Join(kDoor32, "\r\n");
  for (const std::string& content :
       {Join(kDoor32, "\n"), Join(kDoor32, "\r\n", false), Join(kDoor32, "\n", false),
        "\xEF\xBB\xBF" + base, base + "\x1A"}) {
    DropInfo d = Parse("door32.sys", content);
    EXPECT_EQ(d.user_name, "JDoe");
    EXPECT_EQ(d.node, 3);
    EXPECT_EQ(d.seconds_left, 54 * 60);
  }
}

TEST(DropLines, Utf8AndCp437TextsBothBecomeCp437) {
  auto lines = kDoor32;
  // Two conversions in one name: the two bytes C3 BC become the single byte 81, and the three
  // bytes of the smiling face become 01.
  lines[6] = "J\xC3\xBCrgen \xE2\x98\xBA";  // UTF-8 "Jürgen ☺"
  EXPECT_EQ(Parse("door32.sys", Join(lines, "\n")).user_name, "J\x81rgen \x01");
  // A lone 81 is not valid UTF-8, so the text is taken as CP437 and passes unchanged.
  lines[6] = "J\x81rgen";  // CP437 already
  EXPECT_EQ(Parse("door32.sys", Join(lines, "\n")).user_name, "J\x81rgen");
  // Three bytes form one character, so one question mark is expected, not three.
  lines[6] = "\xE4\xB8\xAD";  // a character CP437 lacks
  EXPECT_EQ(Parse("door32.sys", Join(lines, "\n")).user_name, "?");
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct BadCase {
  const char* name;
  std::string file, content, message;
};

class BadDropFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDropFile, IsOneLineNamingFileAndLine) {
  EXPECT_EQ(ErrorOf(GetParam().file, GetParam().content), GetParam().message);
}

// Takes the list by value, so the shared constants stay untouched and calls can be nested to
// change two lines. The index must lie within the list; it is not checked.
std::vector<std::string> With(std::vector<std::string> lines, size_t index, std::string value) {
  lines[index] = std::move(value);
  return lines;
}
std::vector<std::string> Cut(std::vector<std::string> lines, size_t count) {
  lines.resize(count);
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDropFile,
    ::testing::Values(
        BadCase{"empty", "door32.sys", "", "door32.sys:1: connection type: missing (the file is empty)"},
        BadCase{"cut_short", "door32.sys", Join(Cut(kDoor32, 7), "\r\n"),
                "door32.sys:8: security level: missing (the file ends before it)"},
        BadCase{"minutes_not_a_number", "door32.sys", Join(With(kDoor32, 8, "lots"), "\n"),
                "door32.sys:9: minutes left: not a number"},
        BadCase{"type_out_of_range", "door32.sys", Join(With(kDoor32, 0, "3"), "\n"),
                "door32.sys:1: connection type: out of range 0 to 2"},
        BadCase{"node_out_of_range", "door32.sys", Join(With(kDoor32, 10, "256"), "\n"),
                "door32.sys:11: node number: out of range 1 to 255"},
        BadCase{"node_zero", "door.sys", Join(With(DoorSys(), 3, "0"), "\n"),
                "door.sys:4: node number: out of range 1 to 255"},
        BadCase{"not_a_port", "door.sys", Join(With(DoorSys(), 0, "LPT1:"), "\n"),
                "door.sys:1: port: not a port such as COM1:"},
        BadCase{"no_time_at_all", "door.sys", Join(With(With(DoorSys(), 17, "x"), 18, "y"), "\n"),
                "door.sys:18: seconds left: not a number"},
        BadCase{"door_sys_cut_short", "door.sys", Join(Cut(DoorSys(), 12), "\n"),
                "door.sys:15: security level: missing (the file ends before it)"},
        BadCase{"dorinfo_rate", "DORINFO1.DEF", Join(With(kDorInfo, 4, "FAST"), "\n"),
                "DORINFO1.DEF:5: line settings: does not start with a line rate"},
        BadCase{"dorinfo_node_in_name", "dorinfo0.def", Join(kDorInfo, "\n"),
                "dorinfo0.def: the node number in the file's name is out of range 1 to 255"},
        BadCase{"unknown_kind", "drop.txt", "hello\nworld\n",
                "drop.txt: not a drop file of a known kind (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DropKindOf, ByContentWhenTheNameSaysNothing) {
  EXPECT_EQ(bridge::DropKindOf("drop", Join(kDoor32, "\n")), DropKind::Door32Sys);
  EXPECT_EQ(bridge::DropKindOf("drop", Join(DoorSys(), "\n")), DropKind::DoorSys);
  EXPECT_EQ(bridge::DropKindOf("drop", Join(kDorInfo, "\n")), DropKind::DorInfoDef);
  // Parsing falls back on the content in the same way when the name tells nothing.
  EXPECT_EQ(Parse("node3.drop", Join(kDoor32, "\n")).user_name, "JDoe");
}

// What the handle of line 2 must be: for type 2 a connected stream socket,
// for type 1 a terminal or serial device; anything else names line 2.
TEST(CheckHandle, TheHandleMustBeWhatTheTypeSays) {
  int stream[2], datagram[2], pipe_ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
  ASSERT_EQ(pipe(pipe_ends), 0);
  const int unconnected = socket(AF_UNIX, SOCK_STREAM, 0);
  const int file = open("/proc/self/cmdline", O_RDONLY);
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  // Made and closed after the other descriptors are open; any descriptor opened later could
  // receive these freed numbers, and the "is not open" cases would then test something else.
  int closed[2];
  ASSERT_EQ(pipe(closed), 0);
  close(closed[0]);
  close(closed[1]);
  ASSERT_TRUE(unconnected >= 0 && file >= 0 && terminal >= 0);
  struct Case {
    const char* type;
    int fd;
    const char* problem;  // "" when taken
  };
  const Case cases[] = {
      {"2", stream[0], ""},
      {"2", pipe_ends[0], " is not a socket (connection type 2)"},
      {"2", file, " is not a socket (connection type 2)"},
      {"2", terminal, " is not a socket (connection type 2)"},
      {"2", datagram[0], " is not a stream socket (connection type 2)"},
      {"2", unconnected, " is not a connected socket (connection type 2)"},
      {"2", closed[0], " is not open"},
      {"1", terminal, ""},
      {"1", file, " is not a terminal or serial device (connection type 1)"},
      {"1", stream[0], " is not a terminal or serial device (connection type 1)"},
      {"1", closed[0], " is not open"},
  };
  for (const Case& c : cases) {
    auto lines = With(With(kDoor32, 1, std::to_string(c.fd)), 0, c.type);
    DropInfo d = Parse("door32.sys", Join(lines, "\n"));
    std::string got;
    try {
      bridge::CheckHandle(d);
    } catch (const bridge::SetupError& e) {
      got = e.what();
    }
    // An empty problem means CheckHandle must not throw, which leaves got empty as well.
    const std::string want = *c.problem ? "door32.sys:2: connection handle: descriptor " + std::to_string(c.fd) + c.problem : "";
    EXPECT_EQ(got, want) << "type " << c.type;
  }
  // The closed pair is left out, since its numbers are no longer this test's to close.
  for (int fd : {stream[0], stream[1], datagram[0], datagram[1], pipe_ends[0], pipe_ends[1], unconnected, file, terminal})
    close(fd);
}

TEST(ReadDropFile, MissingFileIsAnError) {
  try {
    bridge::ReadDropFile("/nonexistent/door32.sys");
    ADD_FAILURE();
  } catch (const bridge::SetupError& e) {
    // The end of the message is the system's own text for a missing file, so the comparison
    // depends on the C library's wording.
    EXPECT_EQ(std::string(e.what()), "/nonexistent/door32.sys: cannot open the drop file: No such file or directory");
  }
}

}  // namespace
