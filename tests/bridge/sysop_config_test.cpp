/*
 * Parses the sysop's TOML text into the settings of one node, then turns settings and a caller's
 * DropInfo into the binary records for the door. The node number matters: keys in that node's
 * table override the common ones, so one text gives different settings for different nodes. A
 * refusal is a SetupError with file, line and key, which ErrorOf hands back as a string to
 * compare. The last test follows parsed values through MakeNodeConfig and MakeDoorInfo and reads
 * them back with the record accessors.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/node_records.h"
#include "bridge/setup_error.h"
#include "bridge/sysop_config.h"

namespace {

using bridge::ParseSysopSettings;
using bridge::SysopSettings;

// Gives "(no error)" for text that is accepted, so a missing refusal fails as a mismatch. The
// cases below all run as node 1, including those about another node's table.
std::string ErrorOf(const std::string& text, int node = 1) {
  try {
    ParseSysopSettings(text, "vantorel.toml", node);
  } catch (const bridge::SetupError& e) {
    return e.what();
  }
  return "(no error)";
}

// Empty text is a valid configuration. A sysop who leaves a key out depends on these values, so
// changing one changes how existing set-ups behave.
TEST(SysopConfig, DefaultsWithoutAnyKey) {
  SysopSettings s = ParseSysopSettings("", "vantorel.toml", 1);
  EXPECT_EQ(s.program, "fossil");
  EXPECT_TRUE(s.chat_available);
  EXPECT_TRUE(s.pager_tones);
  EXPECT_TRUE(s.status_bar);
  EXPECT_FALSE(s.capture);
  EXPECT_EQ(s.send_flag, 1);
  EXPECT_EQ(s.parity, 'N');
  EXPECT_EQ(s.data_bits, 8);
  EXPECT_EQ(s.stop_bits, 1);
  EXPECT_EQ(s.macros[0], "");
  // No file at the given place falls back to nothing: it is an error.
  EXPECT_THROW(bridge::LoadSysopSettings(std::string("/nonexistent/vantorel.toml"), 1), bridge::SetupError);
}

TEST(SysopConfig, EveryKeyAndTheNodesOwnTable) {
  const std::string text = R"(
program = "uart"
chat_available = false
pager_tones = false
status_bar = false
capture = true
ignore_local_colour = true
bar_foreground = 7
bar_background = 4
bar_highlight = 12
macros = ["@X0FHello", "Gr\u00fc\u00dfe"]
capture_directory = "/var/tmp/caps"
link = "stdio"
utf8 = true
on_page = "notify"
on_page_timeout = 20
[fossil]
send_flag = 0
required = true
parity = "E"
data_bits = 7
stop_bits = 2
[uart]
irq = 3
vector = 11
base = 0x2F8
[node.3]
pager_tones = true
macros = ["node three"]
[node.4]
bar_foreground = 1
)";
  // Node 1 has no table in this text, so it gets the common keys alone.
  SysopSettings s = ParseSysopSettings(text, "vantorel.toml", 1);
  EXPECT_EQ(s.program, "uart");
  EXPECT_FALSE(s.chat_available);
  EXPECT_FALSE(s.pager_tones);
  EXPECT_FALSE(s.status_bar);
  EXPECT_TRUE(s.capture);
  EXPECT_TRUE(s.ignore_local_colour);
  EXPECT_EQ(s.bar_foreground, 7);
  EXPECT_EQ(s.bar_background, 4);
  EXPECT_EQ(s.bar_highlight, 12);
  EXPECT_EQ(s.macros[0], "@X0FHello");
  // Byte 0x81 is u with two dots and 0xE1 the sharp s. The literal is split because the e would
  // otherwise be read as one more hex digit of \xE1.
  EXPECT_EQ(s.macros[1], "Gr\x81\xE1" "e");  // code page 437
  EXPECT_EQ(s.capture_directory, "/var/tmp/caps");
  EXPECT_EQ(s.link, "stdio");
  EXPECT_EQ(s.caller, "utf8");  // utf8 = true, the older spelling
  EXPECT_EQ(s.on_page, "notify");
  EXPECT_EQ(s.on_page_timeout, 20);
  EXPECT_EQ(s.send_flag, 0);
  EXPECT_TRUE(s.fossil_required);
  EXPECT_EQ(s.parity, 'E');
  EXPECT_EQ(s.data_bits, 7);
  EXPECT_EQ(s.stop_bits, 2);
  EXPECT_EQ(s.uart_irq, 3);
  EXPECT_EQ(s.uart_vector, 11);
  EXPECT_EQ(s.uart_base, 0x2F8);

  EXPECT_EQ(ParseSysopSettings("", "vantorel.toml", 1).caller, "auto");
  // Another node's table must not leak: node 1 keeps the common cp437 while node 2, from the same
  // text, gets utf8.
  EXPECT_EQ(ParseSysopSettings("caller = \"cp437\"\n[node.2]\ncaller = \"utf8\"\n", "vantorel.toml", 1).caller,
            "cp437");
  EXPECT_EQ(ParseSysopSettings("caller = \"cp437\"\n[node.2]\ncaller = \"utf8\"\n", "vantorel.toml", 2).caller,
            "utf8");

  SysopSettings three = ParseSysopSettings(text, "vantorel.toml", 3);
  EXPECT_TRUE(three.pager_tones);
  EXPECT_EQ(three.macros[0], "node three");
  EXPECT_EQ(three.macros[1], "");  // the node's array replaces the common one
  // A key missing from the node's own table still comes from the common ones: 7, and not the 1
  // that belongs to node 4.
  EXPECT_EQ(three.bar_foreground, 7);
  EXPECT_EQ(ParseSysopSettings(text, "vantorel.toml", 4).bar_foreground, 1);
}

// [web] is the web console's table: the launcher takes only its url (for the
// page alert's one-tap link) and leaves the other keys to vantorel-web.
TEST(SysopConfig, TheWebTableGivesTheUrl) {
  EXPECT_EQ(ParseSysopSettings("", "vantorel.toml", 1).web_url, "");
  const SysopSettings s = ParseSysopSettings(
      "on_page = \"alert\"\n[web]\nurl = \"https://bbs.example.org\"\nlisten = \"127.0.0.1:9\"\n", "vantorel.toml", 1);
  EXPECT_EQ(s.web_url, "https://bbs.example.org");
  EXPECT_EQ(s.on_page, "alert");
  // The table's other keys are let through, but the url's type is still checked, and the key is
  // named with its table.
  EXPECT_EQ(ErrorOf("[web]\nurl = 3\n"), "vantorel.toml:2: web.url: expected a string");
}

struct BadCase {
  const char* name;
  std::string text, message;
};

class BadConfig : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadConfig, NamesTheKeyAndLine) { EXPECT_EQ(ErrorOf(GetParam().text), GetParam().message); }

// Limits are tried one past the edge: 16 for a colour, 66 characters for a macro, 21 macros.
// Macros are counted from 1 in messages, so the second is macros[2]. The [node.7] case shows that
// a wrong key is refused even when the launcher runs another node. The last message is in the TOML
// parser's own words, so a change of that library can alter it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfig,
    ::testing::Values(
        BadCase{"unknown_key", "pager_tones = true\npager_tone = true\n",
                "vantorel.toml:2: unknown key \"pager_tone\""},
        BadCase{"wrong_type", "\n\nchat_available = \"yes\"\n",
                "vantorel.toml:3: chat_available: expected true or false"},
        BadCase{"number_out_of_range", "bar_foreground = 16\n",
                "vantorel.toml:1: bar_foreground: out of range 0 to 15"},
        BadCase{"unknown_program", "program = \"modem\"\n",
                "vantorel.toml:1: program: expected \"fossil\" or \"uart\""},
        BadCase{"unknown_caller", "\ncaller = \"UTF-8\"\n",
                "vantorel.toml:2: caller: expected \"auto\", \"cp437\" or \"utf8\""},
        BadCase{"macro_too_long", "macros = [\"" + std::string(66, 'x') + "\"]\n",
                "vantorel.toml:1: macros[1]: longer than its room of 65"},
        BadCase{"macro_not_cp437", "macros = [\"ok\", \"\u4e2d\"]\n",
                "vantorel.toml:1: macros[2]: holds a character that code page 437 does not have"},
        BadCase{"too_many_macros", "macros = [" + [] {
                  std::string m;
                  // Leaves a comma after the last item, which a TOML array allows, so the count of
                  // 21 is the only thing wrong.
                  for (int i = 0; i < 21; ++i) m += "\"m\",";
                  return m;
                }() + "]\n",
                "vantorel.toml:1: macros: more than 20 macros"},
        BadCase{"unknown_key_in_table", "[fossil]\nparity = \"N\"\nspeed = 9600\n",
                "vantorel.toml:3: unknown key \"fossil.speed\""},
        BadCase{"bad_parity", "[fossil]\nparity = \"X\"\n",
                "vantorel.toml:2: fossil.parity: expected \"N\", \"O\" or \"E\""},
        BadCase{"unknown_key_of_another_node", "[node.7]\ncolour = 1\n",
                "vantorel.toml:2: unknown key \"colour\""},
        BadCase{"node_not_a_number", "[node.x]\npager_tones = true\n",
                "vantorel.toml:1: node.x: a node is a number from 1 to 255"},
        BadCase{"relative_capture_directory", "capture_directory = \"caps\"\n",
                "vantorel.toml:1: capture_directory: expected an absolute directory"},
        BadCase{"not_toml", "pager_tones = \n", "vantorel.toml:1: Error while parsing key-value pair: expected value, saw '\\n'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeRecords, ConfigurationAndDropFileFillTheRecords) {
  SysopSettings s = ParseSysopSettings(
      "pager_tones = false\nignore_local_colour = true\nmacros = [\"one\"]\n[uart]\nbase = 0x2F8\nvector = 11\n[fossil]\nparity = \"O\"\n",
      "vantorel.toml", 1);
  bridge::NodeDirectories dirs;
  // The 2 ends up as the COM port number; the directories come from the defaults in dirs.
  NodeConfigRecord c = bridge::MakeNodeConfig(s, dirs, 2);
  EXPECT_EQ(DoorDirectory(c).View(), "C:\\BBS\\PAGER\\");
  // No capture directory was set, so captures go to the door's own directory.
  EXPECT_EQ(CaptureDirectory(c).View(), "C:\\BBS\\PAGER\\");
  // The record holds these two as text, the base in hex after a dollar sign and the vector in
  // decimal.
  EXPECT_EQ(UartBaseText(c).View(), "$2F8");
  EXPECT_EQ(UartVectorText(c).View(), "11");
  EXPECT_EQ(ConfigByte(c, NodeConfigField::ComPortNumber), 2);
  // The [fossil] table above gives only the parity, so this is the default passing through; so is
  // the 15 for the bar.
  EXPECT_EQ(ConfigByte(c, NodeConfigField::FossilSendFlag), 1);
  EXPECT_EQ(ConfigByte(c, NodeConfigField::LineParity), 'O');
  EXPECT_EQ(ConfigByte(c, NodeConfigField::PagerTones), 0);
  EXPECT_EQ(ConfigByte(c, NodeConfigField::IgnoreLocalColour), 1);
  EXPECT_EQ(ConfigByte(c, NodeConfigField::BarForeground), 15);
  EXPECT_EQ(SysopMacro(c, 1).View(), "one");
  EXPECT_EQ(SysopMacro(c, 20).View(), "");

  bridge::DropInfo drop;
  drop.user_name = std::string(40, 'N');  // past its room of 30
  drop.second_name = "Town";
  drop.security = 200;
  drop.seconds_left = 3240;
  drop.connect_rate = 38400;
  drop.line = bridge::CallerLine::Socket;
  drop.upload_count = 3;
  DoorInfoRecord d = bridge::MakeDoorInfo(drop, s);
  // A name that is too long is cut to its 30 characters, not refused as a long macro is.
  EXPECT_EQ(UserName(d).View(), std::string(30, 'N'));
  EXPECT_EQ(SecondName(d).View(), "Town");
  // 200 needs an unsigned read; as a signed byte it would come back as -56.
  EXPECT_EQ(GetU8(d.bytes, DoorInfoField::SecurityLevel), 200);
  EXPECT_EQ(SecondsLeft(d), 3240);
  EXPECT_EQ(ConnectRate(d), 38400);
  // The drop file data says nothing of graphics, which gives ASC.
  EXPECT_EQ(Graphics(d).View(), "ASC");
  EXPECT_FALSE(DoorFlag(d, DoorInfoField::LocalSession));
  // Chat and the status bar come from the sysop's settings, both on by default, and not from the
  // drop file.
  EXPECT_TRUE(DoorFlag(d, DoorInfoField::ChatAvailable));
  EXPECT_TRUE(DoorFlag(d, DoorInfoField::StatusBarOn));
  EXPECT_FALSE(DoorFlag(d, DoorInfoField::PagePending));
  EXPECT_EQ(GetI32(d.bytes, DoorInfoField::UploadCount), 3);
}

}  // namespace
